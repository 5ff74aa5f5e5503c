#include "details/counter.h"

#include <cmath>
#include <cstdio>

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

// The last two digits of a whole number, read off its exact decimal digits
// (the C library prints every digit of a double exactly), whatever its size.
int lastTwoDigits(double whole) {
  char digits[320];
  int count = std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
  if (count < 1) return 0;
  int last = digits[count - 1] - '0';
  return count == 1 ? last : (digits[count - 2] - '0') * 10 + last;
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
  bool whole = std::isfinite(value) && value == std::floor(value);
  int lastTwo = whole ? lastTwoDigits(value) : 0;
  bool teen = (value >= 10.0 && value <= 20.0) || (lastTwo >= 11 && lastTwo <= 13);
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
