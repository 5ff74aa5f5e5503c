#include "app/generate.h"

#include "config/settings.h"
#include "console/console.h"
#include "details/counter.h"
#include "details/greeting.h"
#include "template/expand.h"
#include "text/time_of_day.h"
#include "textfile/lock.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

// A configuration last written on an earlier date than today makes this the
// day's first call, even when the clock reads later than the stored time.
bool writtenBeforeToday() {
  std::optional<CalendarDate> written = modifiedDateOf("SALUTRON.cfg");
  return written && *written < today();
}

// Reads, advances and rewrites the stored state under the configuration's
// lock, so that two nodes never hand out the same number. Returns the state
// written. An output that would overwrite the configuration is refused first.
SettingsRecord advanceStoredState(const OutputNames& names) {
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  lock.refuseAsOutput(names.first);
  lock.refuseAsOutput(names.second);
  SettingsRecord settings = readSettings();
  Text number = advanceCounter(settings, writtenBeforeToday());
  SettingsRecord advanced{number, leftPart(timeOfDayText(), 5), settings.templateDir};
  writeSettings(advanced);
  return advanced;
}

}  // namespace

void runGenerate(const OutputNames& names) {
  CallDetails details;
  details.greetingText = chooseGreeting();
  SettingsRecord settings = advanceStoredState(names);
  details.numberText = ordinal(settings.callerNumber);
  expandTemplate(concatText(settings.templateDir, "SALUTRON.bbs"), names.first, details);
  expandTemplate(concatText(settings.templateDir, "SALUTRON.ans"), names.second, details);
  printLine("");
}

}  // namespace salutron
