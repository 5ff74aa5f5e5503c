/*
 * Asks all three questions before it takes the lock, so that nobody typing at the prompts keeps
 * another run waiting.
 */
#include "config/setup.h"

#include "config/settings.h"
#include "console/console.h"
#include "text/time_of_day.h"
#include "config/lock.h"

namespace salutron {

Text withTrailingBackslash(const Text& path) {
  if (compareText(rightPart(path, 1), "\\") == Ordering::equal) return path;
  return concatText(path, "\\");
}

SettingsRecord runSetup() {
  SettingsRecord settings;
  settings.callerNumber = askText("Enter the STARTING Number: ");
  settings.lastCallTime = askText("Enter TIME of last call HH:MM (use 24 hour format): ");
  settings.templateDir = withTrailingBackslash(askText("Enter PATH for GREETING.* (ex. C:\\KORVAX\\DISPLAY\\): "));
  endDialogue();
  // A first set-up has no configuration to find, hence proceed; the lock lasts until the return,
  // so the rewrite happens under it.
  FileLock lock("SALUTRON.CFG", WhenMissing::proceed);
  writeSettings(lock, settings, readClock());
  return settings;
}

}  // namespace salutron
