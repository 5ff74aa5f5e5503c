// The end of every run: the end-of-run actions, then the host's terminal and
// signals handed back as they were found.
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/console_state.h"
#include "failure/end_run.h"

namespace salutron {
namespace {

std::vector<EndOfRunAction>& endOfRunActions() {
  static std::vector<EndOfRunAction> actions;
  return actions;
}

}  // namespace

void registerEndOfRunAction(EndOfRunAction action) { endOfRunActions().push_back(action); }

void runEndOfRunActions() {
  for (EndOfRunAction action : endOfRunActions()) action();
}

void endRun(int status) {
  try {
    runEndOfRunActions();
  } catch (const Failure& failure) {
    // A channel that could not be written out ends the run as a failure;
    // endFailedRun comes back here once every channel is closed.
    endFailedRun(failure);
  }
  Console& console = activeConsole();
  if (console.devices.display) console.devices.display->flush();
  restoreHostConsole();
  std::exit(status);
}

}  // namespace salutron
