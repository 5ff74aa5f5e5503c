#include "app/generate.h"

#include "app/template_directory.h"

#include "config/lock.h"
#include "config/outputs.h"
#include "config/settings.h"
#include "console/console.h"
#include "failure/codes.h"
#include "failure/report.h"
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

// The next number, counted from line 1; one that cannot be counted on fails
// naming the line, before anything is written.
Text countOn(const FileLock& lock, const SettingsRecord& settings, bool newDay) {
  FailureSubject lineOne(lock.configPath() + " line 1");
  const char* retype =
      "the caller number is counted on from it: put the last caller's number there in plain digits, "
      "such as 23, or run salutron /INIT";
  WayOut badMark(kTypeMismatch, retype);
  WayOut tooLarge(kOverflow, retype);
  return advanceCounter(settings, newDay);
}

// A line 3 whose template names can never be opened fails before the number
// moves, naming the line.
void refuseTemplateDirectory(const FileLock& lock, const Text& directory) {
  NameVerdict verdict = judgeTemplateDirectory(directory);
  if (verdict.failure == 0) return;
  FailureSubject lineThree(lock.configPath() + " line 3");
  WayOut mend(verdict.failure,
              "it names the directory of SALUTRON.bbs and SALUTRON.ans: mend it, or run salutron /INIT");
  raiseFailure(verdict.failure, excerpt(directory.view()) + ": " + verdict.reason);
}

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
  checkOutputName(names.first);
  checkOutputName(names.second);
  WayOut noConfiguration(kFileNotFound,
                         "this is not a board's directory: run salutron in the board's, or salutron /INIT to make a "
                         "new board here");
  WayOut shortConfiguration(kInputPastEnd, "it holds three lines ending in CR LF; salutron /INIT writes it");
  FileLock lock("SALUTRON.CFG", WhenMissing::fail, start);
  lock.refuseAsOutput(names.first);
  lock.refuseAsOutput(names.second);
  SettingsRecord settings = readSettings(lock);
  refuseTemplateDirectory(lock, settings.templateDir);
  // An output over a template would destroy the art for every later call.
  std::vector<Text> templates{concatText(settings.templateDir, kPlainTemplateName),
                              concatText(settings.templateDir, kColourTemplateName)};
  refuseOutput(names.first, templates);
  refuseOutput(names.second, templates);
  refuseSteeredTemplates(templates);
  ClockReading moment = readClock();
  Text clock = timeOfDayText(moment);
  details.greetingText = chooseGreeting(clock);
  details.clockText = clockTextOf(clock);
  // A member's rewrite is dated by the host's or file server's clock: his
  // day is that clock's, or a clock of his own on another date would begin
  // the day at each of his calls.
  CalendarDate day = lock.writingClockDate().value_or(moment.date);
  Text number = countOn(lock, settings, startsNewDay(lock.configModified(), day));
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
  expandTemplate(concatText(settings.templateDir, kPlainTemplateName), names.first, details);
  expandTemplate(concatText(settings.templateDir, kColourTemplateName), names.second, details);
  printLine("");
}

}  // namespace salutron
