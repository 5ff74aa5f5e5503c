#include "details/counter.h"

#include <cmath>

#include "text/number.h"

namespace salutron {

Text advanceCounter(const SettingsRecord& settings, bool newDay) {
  if (newDay) return "1";
  double next = parseNumber(settings.callerNumber) + 1.0;
  return trimLeading(trimTrailing(formatDouble(next)));
}

bool startsNewDay(const std::optional<CalendarDate>& written, const CalendarDate& call) {
  return written && *written < call;
}

namespace {

// Days since 1 March of year 0 in the proleptic Gregorian calendar: the
// count that makes "the next day" plain arithmetic.
long dayNumber(const CalendarDate& date) {
  long year = date.month <= 2 ? date.year - 1 : date.year;
  long month = date.month <= 2 ? date.month + 9 : date.month - 3;
  return 365 * year + year / 4 - year / 100 + year / 400 + (153 * month + 2) / 5 + date.day - 1;
}

}  // namespace

ClockReading rewriteStamp(const ClockReading& call, const std::optional<ClockReading>& written) {
  if (written && dayNumber(written->date) == dayNumber(call.date) + 1) return *written;
  return call;
}

Text ordinal(const Text& callerNumber) {
  double value = parseNumber(callerNumber);
  const char* suffix = "th";
  // 11, 12 and 13 in every hundred are "th" too: 111th, 1012th.
  double lastTwo = std::fmod(std::fabs(value), 100.0);
  bool teen = (value >= 10.0 && value <= 20.0) || (value == std::floor(value) && lastTwo >= 11.0 && lastTwo <= 13.0);
  if (!teen && !callerNumber.empty()) {
    switch (callerNumber.at(callerNumber.length() - 1)) {
      case '1': suffix = "st"; break;
      case '2': suffix = "nd"; break;
      case '3': suffix = "rd"; break;
      default: break;
    }
  }
  return concatText(callerNumber, suffix);
}

}  // namespace salutron
