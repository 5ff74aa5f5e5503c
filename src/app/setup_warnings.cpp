#include "app/setup_warnings.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/template_directory.h"
#include "console/console.h"
#include "details/counter.h"
#include "details/greeting.h"
#include "failure/codes.h"
#include "failure/messages.h"
#include "failure/report.h"
#include "template/expand.h"
#include "text/number.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

void warn(const std::string& text) { noteOnStandardError("salutron: warning: " + text + "\n"); }

// "13 Type mismatch": a failure as the warnings name it.
std::string failureNamed(FailureCode code) { return std::to_string(code) + " " + std::string(failureMessage(code)); }

// What a call today would do with the starting number: fail, or show the
// next caller as something other than a whole number in plain digits.
void warnAboutNumber(const SettingsRecord& stored) {
  std::string_view number = stored.callerNumber.view();
  if (number.empty()) return;
  std::string named = "the starting number \"" + std::string(number) + "\"";
  const std::string cure = " (answer with the last caller's number, such as 0)";
  NumberReading reading = readNumber(number);
  if (reading.failure != 0) {
    warn(named + " cannot be counted on: " + reading.reason + "; a call today would fail with " +
         failureNamed(reading.failure) + " without counting" + cure);
    return;
  }
  Text next = advanceCounter(stored, false);
  std::string nextCaller = "the next caller would be the " + std::string(ordinal(next).view());
  if (reading.used < number.size()) {
    std::string value(trimLeading(formatDouble(reading.value)).view());
    warn(named + " is not all a number: a call reads it as " + value + ", so " + nextCaller + cure);
  } else if (next.view().find('D') != std::string_view::npos) {
    warn(named + " is too large to be shown in plain digits: " + nextCaller + cure);
  } else if (parseNumber(next) == reading.value) {
    warn(named + " is too large to count on, adding 1 no longer changes it: every caller would be the " +
         std::string(ordinal(next).view()) + cure);
  } else if (reading.value < 0) {
    warn(named + " is below 0: " + nextCaller + cure);
  } else if (reading.value != std::floor(reading.value)) {
    warn(named + " is not a whole number: " + nextCaller + cure);
  }
}

constexpr std::size_t kHours = 24;

// What the next call puts into a template at each hour of the day: that
// hour's greeting and clock text (their lengths change with the hour, not
// the minute) and the next caller's number.
using DayOfCalls = std::array<CallDetails, kHours>;

DayOfCalls callsOfTheDay(const Text& nextCaller) {
  Text number = ordinal(nextCaller);
  DayOfCalls calls;
  for (std::size_t hour = 0; hour < kHours; ++hour) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02zu:00:00", hour);
    calls[hour] = {chooseGreeting(clock), clockTextOf(clock), number};
  }
  return calls;
}

// What a call meets opening, reading and expanding a template, found by
// doing just that with the call's own reader and expansion: the first
// failure it would end with, if any, the hours of the day at which it fails,
// and whether the template's first line ends in LF alone. Here, and only
// here besides the top of the run, a failure is caught: it is the forecast.
struct TemplateForecast {
  std::optional<Failure> failure;
  std::array<bool, kHours> failingHours{};
  std::string hostPath;
  bool lineFeedLines = false;
};

void failAt(TemplateForecast& forecast, const Failure& failure, std::size_t hour) {
  if (!forecast.failure) forecast.failure = failure;
  forecast.failingHours[hour] = true;
}

// A line holding no "@" holds no token: a call copies it as it is.
void expandAsACallWould(const Text& line, const DayOfCalls& calls, TemplateForecast& forecast) {
  if (line.view().find('@') == std::string_view::npos) return;
  std::string work;
  Text expanded;
  for (std::size_t hour = 0; hour < kHours; ++hour) {
    try {
      expandLine(line, calls[hour], work, expanded);
    } catch (const Failure& failure) {
      failAt(forecast, failure, hour);
    }
  }
}

// `calls`: none when the next call cannot count its caller, and so never
// reaches the templates' tokens.
TemplateForecast readAsACallWould(const Text& name, const std::optional<DayOfCalls>& calls) {
  constexpr int kChannel = 1;
  TemplateForecast forecast;
  try {
    openForReading(name, kChannel);
    forecast.hostPath = openHostPath(kChannel);
    Text line;
    for (bool first = true; !atEnd(kChannel); first = false) {
      readLineInto(kChannel, line);
      if (first && line.view().find('\n') != std::string_view::npos) forecast.lineFeedLines = true;
      if (calls) expandAsACallWould(line, *calls, forecast);
    }
  } catch (const Failure& failure) {
    for (std::size_t hour = 0; hour < kHours; ++hour) failAt(forecast, failure, hour);
  }
  closeChannel(kChannel);
  return forecast;
}

// "a call", or "a call from 12:00 to 16:59" when only some hours fail.
std::string callAt(const std::array<bool, kHours>& failing) {
  std::string hours;
  for (std::size_t hour = 0; hour < kHours; ++hour) {
    if (!failing[hour] || (hour > 0 && failing[hour - 1])) continue;
    std::size_t last = hour;
    while (last + 1 < kHours && failing[last + 1]) ++last;
    if (hour == 0 && last == kHours - 1) return "a call";
    char range[32];
    std::snprintf(range, sizeof range, "from %02zu:00 to %02zu:59", hour, last);
    hours += (hours.empty() ? "" : " or ") + std::string(range);
  }
  return "a call " + hours;
}

// False when the finding is the directory's, so that it is told once.
bool warnAboutTemplate(const Text& name, const std::optional<DayOfCalls>& calls) {
  TemplateForecast forecast = readAsACallWould(name, calls);
  if (const std::optional<Failure>& failure = forecast.failure) {
    std::string what = failure->detail.empty() ? std::string(failureMessage(failure->code)) : failure->detail;
    warn(what + "; " + callAt(forecast.failingHours) + " would fail with " + failureNamed(failure->code) +
         " after counting the caller");
    return failure->code != kPathNotFound;
  }
  if (forecast.lineFeedLines)
    warn(forecast.hostPath +
         ": its lines end in LF alone, so a call reads it as one line (convert it to CR LF: sed -i "
         "'s/\\r\\?$/\\r/' FILE)");
  return true;
}

}  // namespace

void warnAboutSetup(const SettingsRecord& stored) {
  warnAboutNumber(stored);
  if (NameVerdict verdict = judgeTemplateDirectory(stored.templateDir); verdict.failure != 0) {
    warn("line 3 of SALUTRON.CFG, " + excerpt(stored.templateDir.view()) + ": " + verdict.reason +
         "; a call would fail with " + failureNamed(verdict.failure) + " without counting the caller");
    return;
  }
  std::optional<DayOfCalls> calls;
  if (readNumber(stored.callerNumber.view()).failure == 0) calls = callsOfTheDay(advanceCounter(stored, false));
  if (warnAboutTemplate(concatText(stored.templateDir, kPlainTemplateName), calls))
    warnAboutTemplate(concatText(stored.templateDir, kColourTemplateName), calls);
}

}  // namespace salutron
