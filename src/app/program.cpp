#include "app/program.h"

#include <optional>
#include <string>
#include <vector>

#include "app/generate.h"
#include "app/setup_warnings.h"
#include "config/setup.h"
#include "console/command_tail.h"
#include "console/console.h"
#include "failure/report.h"
#include "textfile/names.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr char kBannerLine[] = "SALUTRON v1.0 - welcome screens for your board's callers";
constexpr int kUsageStatus = 2;
constexpr char kUsageWords[] =
    "usage: salutron OUTPUT.BBS OUTPUT.ANS | salutron /INIT | salutron --help | salutron --version";

// `problem`: what is wrong with the command line, for standard error.
int reportUsage(const std::string& problem) {
  soundBell();
  printLine("! PARAMETER ERROR !");
  printLine("");
  printLine("SALUTRON [output.bbs] [output.ans]");
  noteOnStandardError("salutron: " + problem + "; " + kUsageWords + "\n");
  return kUsageStatus;
}

// A word beginning with "--" is never an output name: it is --help or
// --version standing alone (answered before the console is opened), or a
// mistake.
std::optional<std::string> strayOption(const std::vector<std::string>& arguments) {
  for (const std::string& word : arguments) {
    if (word.rfind("--", 0) != 0) continue;
    if ((word == "--help" || word == "--version") && arguments.size() > 1)
      return word + " stands alone on the command line";
    return "unknown option " + word;
  }
  return std::nullopt;
}

int runChosenMode(const CommandLine& line) {
  if (line.stray) {
    clearScreen();
    printLine(kBannerLine);
    return reportUsage(*line.stray);
  }
  // Only the set-up reaches for the terminal the answers are typed on when
  // standard output goes elsewhere; a call then leaves every terminal alone.
  if (line.choice.mode == Mode::setup) showTypingAtTerminal();
  clearScreen();
  printLine(kBannerLine);
  switch (line.choice.mode) {
    case Mode::setup: warnAboutSetup(runSetup()); return 0;
    case Mode::usage:
      return reportUsage(line.tail.empty() ? "no output files named"
                                           : "two output names are needed, separated by a blank");
    case Mode::generate: runGenerate(line.choice.names); return 0;
  }
  return 0;
}

// The report (or "*Break*"), then every channel closed; a channel that fails
// to close reports under the first failure's location. The key wait follows
// only when the operator sits at the console.
int endFailedRun(const Failure& failure) {
  reportingFailure();
  writeDirect(failureReportText(failure.code, failure.site));
  // A failing channel is released before its failure is raised, so this
  // loop ends once every channel has been tried.
  for (;;) {
    try {
      closeAllChannels();
      break;
    } catch (const Failure& closing) {
      writeDirect(failureReportText(closing.code, failure.site));
    }
  }
  // Beside the report, which stays as it is, the same in the host's terms
  // for a script's log.
  // After the terminal is handed back, below the run's screen.
  noteOnStandardError(failureErrorLine(failure));
  finishOutput();
  if (stdinIsConsole() && stdoutIsConsole()) waitForKey();
  return exitStatusFor(failure.code);
}

// "/INIT" in a word of the tail that holds no other slash or backslash: a
// path such as ./INITIAL/N1.BBS names an output, not the switch.
bool holdsSetupSwitch(std::string_view tail) {
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find(' ', start);
    if (end == std::string_view::npos) end = tail.size();
    std::string_view word = tail.substr(start, end - start);
    if (word.find("/INIT") != std::string_view::npos && word.find('\\') == std::string_view::npos &&
        word.find('/') == word.rfind('/'))
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

ModeChoice chooseMode(const Text& tail) {
  if (holdsSetupSwitch(tail.view())) return {Mode::setup, {}};
  std::int32_t blank = findText(tail, " ");
  if (tail.empty() || blank == 0) return {Mode::usage, {}};
  OutputNames names{leftPart(tail, blank - 1), rightPart(tail, textLength(tail) - blank)};
  if (names.second.empty()) return {Mode::usage, {}};
  return {Mode::generate, names};
}

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.stray = strayOption(arguments);
  std::string tail = commandTailOf(arguments);
  line.tail = Text(tail);
  line.choice = chooseMode(line.tail);
  if (line.stray) return line;
  if (line.choice.mode == Mode::setup) {
    line.use = ConsoleUse::setup;
    return line;
  }
  std::size_t blank = tail.find(' ');
  if (blank == std::string::npos) return line;
  auto isConsoleDevice = [](std::string_view name) { return deviceWordOf(name) == DeviceWord::console; };
  std::string_view names(tail);
  if (isConsoleDevice(names.substr(0, blank)) || isConsoleDevice(names.substr(blank + 1)))
    line.use = ConsoleUse::bytesOnly;
  return line;
}

int runProgram(const CommandLine& line) {
  try {
    int status = runChosenMode(line);
    // What a stage left open is written out too; a failure here ends the
    // run like any other.
    closeAllChannels();
    // The last of standard output too: a caller who hung up, a closed pipe
    // or a full disk fails the run.
    finishOutput();
    return status;
  } catch (const Failure& failure) {
    return endFailedRun(failure);
  }
}

}  // namespace salutron
