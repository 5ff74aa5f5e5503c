#include "app/program.h"

#include "app/generate.h"
#include "config/setup.h"
#include "console/console.h"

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

}  // namespace salutron
