/*
 * Answers a command line made up of a single informational option with text built into the
 * program. Anything else yields an empty optional, which tells main to go on with an ordinary run.
 * Nothing is printed here: main writes the text and sets the exit status, before any console is
 * started.
 */
#include "app/information.h"

namespace salutron {
namespace {

// The literals join into one string, so every line needs its own newline.
constexpr std::string_view kHelp =
    "Usage: salutron /INIT\n"
    "       salutron OUTPUT.BBS OUTPUT.ANS\n"
    "       salutron --help | --version\n"
    "Personal welcome screens for the callers of a bulletin board, counted in\n"
    "SALUTRON.CFG in the current directory.\n"
    "\n"
    "  /INIT                  set up: asks the starting number, the time of the\n"
    "                         last call and the template directory, and writes\n"
    "                         SALUTRON.CFG\n"
    "  OUTPUT.BBS OUTPUT.ANS  one call: counts the caller and expands SALUTRON.bbs\n"
    "                         and SALUTRON.ans of the template directory into\n"
    "                         these two files (names are eight and three)\n"
    "\n"
    "Devices that an output may name:\n"
    "  CONS:      standard output, the screen's bytes as they are (a door)\n"
    "  SCRN:      the screen: drawn at a terminal (control bytes show as ?),\n"
    "             its bytes and CR LF line ends when redirected\n"
    "  /dev/null  nothing\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 done, 2 wrong command line, n numbered failure n (53 File\n"
    "not found, 61 Disk full, 70 Permission denied, ...), 128+s signal s.\n"
    "See salutron(1).\n";

}  // namespace

std::optional<std::string> informationFor(const std::vector<std::string_view>& arguments, std::string_view version) {
  // Checked first, so arguments[0] exists below. An option beside other words is declined here and
  // reported later by the usage check in program.cpp.
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help") return std::string(kHelp);
  if (arguments[0] == "--version") return "salutron " + std::string(version) + "\n";
  return std::nullopt;
}

}  // namespace salutron
