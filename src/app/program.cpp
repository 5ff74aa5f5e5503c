#include "app/program.h"

#include "app/generate.h"
#include "config/setup.h"
#include "console/console.h"
#include "failure/report.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr int kUsageStatus = 2;

int reportUsage() {
  soundBell();
  printLine("! PARAMETER ERROR !");
  printLine("");
  printLine("SALUTRON [output.bbs] [output.ans]");
  return kUsageStatus;
}

int runChosenMode() {
  clearScreen();
  printLine("SALUTRON v1.0 - welcome screens for your board's callers");
  ModeChoice choice = chooseMode(commandTail());
  switch (choice.mode) {
    case Mode::setup:
      runSetup();
      return 0;
    case Mode::usage:
      return reportUsage();
    case Mode::generate:
      runGenerate(choice.names);
      return 0;
  }
  return 0;
}

// The report (or "*Break*"), then every channel closed; a channel that fails
// to close reports under the first failure's location. The key wait follows
// only when the operator sits at the console.
int endFailedRun(const Failure& failure) {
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
  if (stdinIsConsole() && stdoutIsConsole()) waitForKey();
  return exitStatusFor(failure.code);
}

}  // namespace

ModeChoice chooseMode(const Text& tail) {
  if (findText(tail, "/INIT") != 0) return {Mode::setup, {}};
  std::int32_t blank = findText(tail, " ");
  if (tail.empty() || blank == 0) return {Mode::usage, {}};
  OutputNames names{leftPart(tail, blank - 1), rightPart(tail, textLength(tail) - blank)};
  if (names.second.empty()) return {Mode::usage, {}};
  return {Mode::generate, names};
}

int runProgram() {
  try {
    int status = runChosenMode();
    // What a stage left open is written out too; a failure here ends the
    // run like any other.
    closeAllChannels();
    return status;
  } catch (const Failure& failure) {
    return endFailedRun(failure);
  }
}

}  // namespace salutron
