#include "app/generate.h"

#include "config/lock.h"
#include "config/outputs.h"
#include "config/settings.h"
#include "console/console.h"
#include "failure/codes.h"
#include "details/counter.h"
#include "details/greeting.h"
#include "platform/steady_clock.h"
#include "template/expand.h"
#include "text/time_of_day.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

// The stored time of the last call is the clock's hours and minutes: "HH:MM"
// of "HH:MM:SS".
constexpr std::int32_t kHoursAndMinutes = 5;

// Reads, advances and rewrites the stored state under the board's lock, so
// that two nodes never hand out the same number. Outputs that are malformed,
// would overwrite the configuration or a template, or that their opening
// would refuse anyway are refused before the number moves.
// The greeting, the clock text, the day and the stored time come from one
// reading taken once the lock is had, however long the wait for it was. The wait for
// the lock is bounded together with what came before it.
SettingsRecord advanceStoredState(const OutputNames& names, CallDetails& details) {
  // The thirty seconds of the lock's wait are counted from here.
  std::uint64_t start = steadyClock().milliseconds();
  checkFileName(names.first);
  checkFileName(names.second);
  WayOut noConfiguration(kFileNotFound,
                         "this is not a board's directory: run salutron in the board's, or salutron /INIT to make a "
                         "new board here");
  WayOut shortConfiguration(kInputPastEnd, "it holds three lines ending in CR LF; salutron /INIT writes it");
  FileLock lock("SALUTRON.CFG", WhenMissing::fail, start);
  lock.refuseAsOutput(names.first);
  lock.refuseAsOutput(names.second);
  SettingsRecord settings = readSettings(lock);
  // An output over a template would destroy the art for every later call.
  std::vector<Text> templates{concatText(settings.templateDir, kPlainTemplateName),
                              concatText(settings.templateDir, kColourTemplateName)};
  refuseOutput(names.first, templates);
  refuseOutput(names.second, templates);
  ClockReading moment = readClock();
  Text clock = timeOfDayText(moment);
  details.greetingText = chooseGreeting(clock);
  details.clockText = clockTextOf(clock);
  // A member's rewrite is dated by the host's or file server's clock: his
  // day is that clock's, or a clock of his own on another date would begin
  // the day at each of his calls.
  CalendarDate day = lock.writingClockDate().value_or(moment.date);
  Text number = advanceCounter(settings, startsNewDay(lock.configModified(), day));
  SettingsRecord advanced{number, leftPart(clock, kHoursAndMinutes), settings.templateDir};
  writeSettings(lock, advanced, rewriteStamp(moment, lock.configDated()));
  return advanced;
}

}  // namespace

void runGenerate(const OutputNames& names) {
  CallDetails details;
  SettingsRecord settings = advanceStoredState(names, details);
  details.numberText = ordinal(settings.callerNumber);
  WayOut noTemplate(kFileNotFound,
                    "SALUTRON.bbs and SALUTRON.ans belong in the template directory, line 3 of SALUTRON.CFG");
  WayOut noDirectory(kPathNotFound, "line 3 of SALUTRON.CFG names the template directory; an output's must exist too");
  // A hand-edited line 3 without its backslash runs into the template's name.
  std::string_view directory = settings.templateDir.view();
  bool separated = directory.empty() || directory.back() == '\\' || directory.back() == '/';
  WayOut badTemplateName(kBadFileName, separated ? "line 3 of SALUTRON.CFG names the template directory"
                                                 : "line 3 of SALUTRON.CFG, the template directory, must end in a "
                                                   "backslash");
  expandTemplate(concatText(settings.templateDir, kPlainTemplateName), names.first, details);
  expandTemplate(concatText(settings.templateDir, kColourTemplateName), names.second, details);
  printLine("");
}

}  // namespace salutron
