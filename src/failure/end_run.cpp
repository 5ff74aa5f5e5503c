#include "failure/end_run.h"

#include "console/console.h"
#include "failure/report.h"

namespace salutron {

void endFailedRun(const Failure& failure) {
  writeDirect(failureReportText(failure.code, failure.site));
  // Each failing channel is released before its failure is raised, so this
  // loop ends once every channel has been tried.
  for (;;) {
    try {
      runEndOfRunActions();
      break;
    } catch (const Failure& closing) {
      writeDirect(failureReportText(closing.code, failure.site));
    }
  }
  if (failure.code < kFirstStartupCode && stdinIsConsole() && stdoutIsConsole()) waitForKey();
  endRun(exitStatusFor(failure.code));
}

}  // namespace salutron
