// Entry, mode selection and usage check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "text/text.h"

namespace salutron {

struct OutputNames {
  Text first;   // output of the .bbs template
  Text second;  // output of the .ans template
};

enum class Mode { setup, usage, generate };

struct ModeChoice {
  Mode mode;
  OutputNames names;  // for generate only
};

// Chooses the mode from the command tail: "/INIT" in a word with no other
// slash or backslash wins; otherwise the tail must split at its first blank
// into two non-empty names.
ModeChoice chooseMode(const Text& tail);

// The command line, read once before the console is opened.
struct CommandLine {
  std::optional<std::string> stray;  // what is wrong with a word beginning with "--"
  Text tail;                         // the command tail the mode was chosen from
  ModeChoice choice;
  // What it asks of the console: the set-up's, a door's (a call with an
  // output on the console device, CONS:, whose standard output gets bytes
  // only, even at a terminal), or the display's for anything else.
  ConsoleUse use = ConsoleUse::drawn;
};
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The whole run on the console in use: clears the screen, prints the banner
// and runs the chosen mode; closes every channel; after a failure prints its
// report, closes what is still open and waits for a key under the key-wait
// rule. Returns the exit status: 0 after set-up or generation, 2 after the
// usage failure, the failure's status otherwise (failure/report.h).
int runProgram(const CommandLine& line);

}  // namespace salutron
