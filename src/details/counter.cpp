#include "details/counter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// What a number written in exponent form ("1D+111", "9.999999999999999D+111",
// "1.5D-20") shows a reader: the digits of the mantissa moved by the
// exponent, zeros filling in. Only those digits, never the ones the text
// leaves out, may decide its suffix.
struct ShownDigits {
  bool whole = false;    // the shown number has no fraction
  int lastTwo = 0;       // its last two digits, when whole
  char lastDigit = '0';  // its last digit: of the whole number, or of the fraction
};

std::optional<ShownDigits> exponentFormDigits(std::string_view text) {
  std::size_t letter = text.find_first_of("DE");
  if (letter == std::string_view::npos) return std::nullopt;
  std::string_view mantissa = text.substr(0, letter);
  if (!mantissa.empty() && (mantissa.front() == '-' || mantissa.front() == '+')) mantissa.remove_prefix(1);
  std::string digits;
  int fractionDigits = 0;
  bool afterPoint = false;
  for (char c : mantissa) {
    if (c == '.') {
      afterPoint = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
      if (afterPoint) ++fractionDigits;
    } else {
      return std::nullopt;
    }
  }
  std::string_view written = text.substr(letter + 1);
  if (!written.empty() && written.front() == '+') written.remove_prefix(1);
  int exponent = 0;
  auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), exponent);
  if (error != std::errc() || end != written.data() + written.size() || digits.empty()) return std::nullopt;
  ShownDigits shown;
  int zeros = exponent - fractionDigits;  // zeros written behind the digits; below 0, a fraction
  shown.whole = zeros >= 0;
  if (!shown.whole) {
    shown.lastDigit = digits.back();
    return shown;
  }
  digits.append(static_cast<std::size_t>(std::min(zeros, 2)), '0');
  shown.lastDigit = digits.back();
  shown.lastTwo = (digits.size() >= 2 ? (digits[digits.size() - 2] - '0') * 10 : 0) + (digits.back() - '0');
  return shown;
}

}  // namespace

ClockReading rewriteStamp(const ClockReading& call, const std::optional<ClockReading>& written) {
  if (written && dayNumber(written->date) == dayNumber(call.date) + 1) return *written;
  return call;
}

Text ordinal(const Text& callerNumber) {
  std::string_view text = callerNumber.view();
  // The digit the suffix is read from, and whether the number shown is a
  // whole one ending in 11, 12 or 13 (111th, 1012th).
  char lastDigit = text.empty() ? '\0' : text.back();
  bool teen = false;
  if (std::optional<ShownDigits> shown = exponentFormDigits(text)) {
    lastDigit = shown->lastDigit;
    teen = shown->whole && shown->lastTwo >= 11 && shown->lastTwo <= 13;
  } else {
    double value = parseNumber(callerNumber);
    bool whole = std::isfinite(value) && value == std::floor(value);
    int lastTwo = whole ? lastTwoDigits(value) : 0;
    teen = (value >= 10.0 && value <= 20.0) || (lastTwo >= 11 && lastTwo <= 13);
  }
  const char* suffix = "th";
  if (!teen) {
    switch (lastDigit) {
      case '1': suffix = "st"; break;
      case '2': suffix = "nd"; break;
      case '3': suffix = "rd"; break;
      default: break;
    }
  }
  return concatText(callerNumber, suffix);
}

}  // namespace salutron
