#include "app/generate.h"

#include "config/settings.h"
#include "console/console.h"
#include "details/counter.h"
#include "details/greeting.h"
#include "platform/clock.h"
#include "template/expand.h"
#include "text/time_of_day.h"
#include "textfile/lock.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

// Reads, advances and rewrites the stored state under the board's lock, so
// that two nodes never hand out the same number. Outputs that are malformed
// or would overwrite the configuration are refused before the number moves.
// The greeting, the day and the stored time come from one reading taken
// once the lock is had, however long the wait for it was.
SettingsRecord advanceStoredState(const OutputNames& names, CallDetails& details) {
  checkFileName(names.first);
  checkFileName(names.second);
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  lock.refuseAsOutput(names.first);
  lock.refuseAsOutput(names.second);
  SettingsRecord settings = readSettings(lock);
  ClockReading moment = readClock();
  Text clock = timeOfDayText(moment);
  details.greetingText = chooseGreeting(clock);
  Text number = advanceCounter(settings, startsNewDay(lock.configModified(), moment.date));
  SettingsRecord advanced{number, leftPart(clock, 5), settings.templateDir};
  writeSettings(lock, advanced, moment);
  return advanced;
}

}  // namespace

void runGenerate(const OutputNames& names) {
  CallDetails details;
  SettingsRecord settings = advanceStoredState(names, details);
  details.numberText = ordinal(settings.callerNumber);
  expandTemplate(concatText(settings.templateDir, "SALUTRON.bbs"), names.first, details);
  expandTemplate(concatText(settings.templateDir, "SALUTRON.ans"), names.second, details);
  printLine("");
}

}  // namespace salutron
