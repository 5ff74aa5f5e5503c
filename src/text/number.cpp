#include "text/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "failure/codes.h"
#include "failure/report.h"
#include "text/ascii.h"
#include "text/decimal_rounding.h"

namespace salutron {
namespace {

constexpr std::size_t kWindow = 255;    // bytes examined from the start of a number
constexpr int kSignificantDigits = 18;  // digits that count; the rest move the point
constexpr int kExponentLimit = 32767;   // a written exponent is clamped to this

bool isIgnoredInDecimal(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What the number looked like, for the "%" and "&" suffixes: they accept only
// a whole number written with digits, no point and no exponent letter.
struct Shape {
  bool hasDigit = false;
  bool hasPoint = false;
  bool hasExponent = false;
  bool wholeDigitsOnly() const { return hasDigit && !hasPoint && !hasExponent; }
};

// The 18 (or fewer) significant digits times ten to `power`, rounded once to
// the nearest double. Returns false when the magnitude rounds to infinity.
bool scaleDecimal(std::uint64_t digits, int digitCount, int power, double& magnitude) {
  // The leading digit stands at 10^top, so the value lies in [10^top, 10^(top+1)).
  int top = digitCount - 1 + power;
  if (top > 308) return false;  // at least 1e309, beyond the largest double
  if (top < -325) {             // below 1e-325, less than half the smallest denormal
    magnitude = 0.0;
    return true;
  }
  // "<digits>e<power>": at most 18 digits, the letter and a signed 5-digit power.
  char canonical[32] = {};
  char* end = std::to_chars(canonical, canonical + 20, digits).ptr;
  *end++ = 'e';
  std::to_chars(end, canonical + sizeof canonical, power);
  // Out of range either way: too large reads as infinity, an overflow; too
  // small as zero.
  double value = readDecimal(canonical);
  if (std::isinf(value)) return false;
  magnitude = value;
  return true;
}

// A decimal number read from the front of a window, past the bytes that a
// number ignores between its characters.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view window) : window_(window) {}

  // A leading sign: true for "-".
  bool readSign() {
    skipIgnored();
    if (!atSign()) return false;
    bool negative = byteAt(i_) == '-';
    ++i_;
    return negative;
  }

  // The digits and the point: up to kSignificantDigits significant digits in
  // `digits` (`used` of them), and the power of ten the point's place gives.
  void readMantissa(Shape& shape, std::uint64_t& digits, int& used, int& shift) {
    for (;;) {
      skipIgnored();
      if (i_ >= window_.size()) return;
      unsigned char c = byteAt(i_);
      if (isDigit(c)) {
        shape.hasDigit = true;
        if (used == 0 && c == '0') {
          if (shape.hasPoint) --shift;
        } else if (used < kSignificantDigits) {
          digits = digits * 10 + (c - '0');
          ++used;
          if (shape.hasPoint) --shift;
        } else if (!shape.hasPoint) {
          ++shift;
        }
        ++i_;
      } else if (c == '.' && !shape.hasPoint) {
        shape.hasPoint = true;
        ++i_;
      } else {
        return;
      }
    }
  }

  // An "E" or "D" exponent, clamped to kExponentLimit either way; 0 when none.
  int readExponent(Shape& shape) {
    int exponent = 0;
    if (i_ >= window_.size() || (upperAscii(byteAt(i_)) != 'E' && upperAscii(byteAt(i_)) != 'D')) return 0;
    shape.hasExponent = true;
    ++i_;
    bool negative = readSign();
    for (;;) {
      skipIgnored();
      if (i_ >= window_.size() || !isDigit(byteAt(i_))) break;
      // Saturate well above the clamp so that the arithmetic cannot overflow.
      exponent = std::min(exponent * 10 + (byteAt(i_) - '0'), 10 * kExponentLimit);
      ++i_;
    }
    exponent = std::min(exponent, kExponentLimit);
    return negative ? -exponent : exponent;
  }

  // The byte after the number, if any ("%", "&", or whatever ends it).
  std::optional<unsigned char> suffix() {
    skipIgnored();
    if (i_ >= window_.size()) return std::nullopt;
    return byteAt(i_);
  }
  // Past the type mark that suffix() gave.
  void takeMark() { ++i_; }
  // The bytes of the window read so far.
  std::size_t used() const { return i_; }

 private:
  unsigned char byteAt(std::size_t k) const { return static_cast<unsigned char>(window_[k]); }
  bool atSign() const { return i_ < window_.size() && (byteAt(i_) == '+' || byteAt(i_) == '-'); }
  void skipIgnored() {
    while (i_ < window_.size() && isIgnoredInDecimal(byteAt(i_))) ++i_;
  }

  std::string_view window_;
  std::size_t i_ = 0;
};

bool isTypeMark(unsigned char c) { return c == '%' || c == '&' || c == '#' || c == '!'; }

// A type suffix refuses a value its type cannot hold: 13, and why.
void checkSuffix(unsigned char suffix, bool whole, double value, NumberReading& reading) {
  if (suffix == '%' && !(whole && value >= -32768.0 && value <= 32767.0)) {
    reading.failure = kTypeMismatch;
    reading.reason =
        "the type mark % fits only a whole number from -32,768 to 32,767, written without a point or an "
        "exponent";
  }
  if (suffix == '&' && !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
    reading.failure = kTypeMismatch;
    reading.reason =
        "the type mark & fits only a whole number from -2,147,483,648 to 2,147,483,647, written "
        "without a point or an exponent";
  }
}

NumberReading parseDecimal(std::string_view window) {
  DecimalReader reader(window);
  Shape shape;
  bool negative = reader.readSign();
  std::uint64_t digits = 0;
  int used = 0;   // significant digits kept in `digits`
  int shift = 0;  // power of ten that the point's position gives
  reader.readMantissa(shape, digits, used, shift);
  int exponent = reader.readExponent(shape);

  NumberReading reading;  // no digits, or zeros only: positive zero
  bool overflow = false;
  if (used > 0) {
    double magnitude = 0.0;
    overflow = !scaleDecimal(digits, used, shift + exponent, magnitude);
    reading.value = negative ? -magnitude : magnitude;
  }
  // The suffix is checked before the overflow is reported.
  if (std::optional<unsigned char> suffix = reader.suffix()) {
    checkSuffix(*suffix, shape.wholeDigitsOnly() && !overflow, reading.value, reading);
    if (isTypeMark(*suffix)) reader.takeMark();
  }
  reading.used = reader.used();
  if (reading.failure == 0 && overflow) {
    reading.failure = kOverflow;
    reading.reason = "beyond the largest number that can be counted, about 1.8D+308";
  }
  return reading;
}

int radixDigit(unsigned char c, unsigned radix) {
  int d = -1;
  if (isDigit(c))
    d = c - '0';
  else if (upperAscii(c) >= 'A' && upperAscii(c) <= 'F')
    d = upperAscii(c) - 'A' + 10;
  return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// `rest` starts right after the "&".
NumberReading parseRadix(std::string_view rest) {
  NumberReading reading;
  std::size_t prefix = 0;
  unsigned radix = 8;
  if (!rest.empty()) {
    unsigned char letter = upperAscii(static_cast<unsigned char>(rest[0]));
    if (letter == 'H' || letter == 'O') {
      radix = letter == 'H' ? 16 : 8;
      prefix = 1;
    }
  }
  std::string_view window = rest.substr(prefix, kWindow);
  std::size_t i = 0;
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
    negative = window[i] == '-';
    ++i;
  }
  // Digits beyond 32 bits keep only the low 32 bits of the value.
  std::uint32_t bits = 0;
  bool hasDigit = false;
  for (; i < window.size(); ++i) {
    int d = radixDigit(static_cast<unsigned char>(window[i]), radix);
    if (d < 0) break;
    bits = bits * radix + static_cast<std::uint32_t>(d);
    hasDigit = true;
  }
  if (negative) bits = 0u - bits;
  const auto full = static_cast<std::int32_t>(bits);  // 32-bit two's complement
  // Up to 16 bits the number is a 16-bit two's-complement integer.
  reading.value = bits <= 0xFFFFu ? static_cast<std::int16_t>(bits) : full;

  if (i < window.size()) {
    auto suffix = static_cast<unsigned char>(window[i]);
    if (isTypeMark(suffix)) ++i;
    // "%" accepts -32,768 to 65,535, the latter read as 16 bits.
    if (suffix == '%' && !(hasDigit && (bits <= 0xFFFFu || (full >= -32768 && full < 0)))) {
      reading.failure = kTypeMismatch;
      reading.reason = "the type mark % fits only a number from -32,768 to 65,535 in this form";
    }
    if (suffix == '&') {
      if (hasDigit) {
        reading.value = full;
      } else {
        reading.failure = kTypeMismatch;
        reading.reason = "the type mark & needs digits before it";
      }
    }
  }
  reading.used = 1 + prefix + i;  // the "&" too
  return reading;
}

// The value's first 16 significant digits, correctly rounded from its exact
// binary value, and the power of ten of the first of them.
struct DecimalDigits {
  char digits[16];
  int count = 16;
  int firstPower = 0;
};

DecimalDigits sixteenDigits(double magnitude) {
  char scientific[40];
  // d.ddddddddddddddde+XX, correctly rounded by the C library (in the "C"
  // locale's numbers: the program sets only LC_CTYPE), which links no
  // floating-point library for it.
  int written = std::snprintf(scientific, sizeof scientific, "%.15e", magnitude);
  const char* end = scientific + written;
  DecimalDigits result;
  result.digits[0] = scientific[0];
  std::copy(scientific + 2, scientific + 17, result.digits + 1);
  const char* exponent = scientific + 18;  // after the 'e'
  if (*exponent == '+') ++exponent;
  std::from_chars(exponent, end, result.firstPower);
  return result;
}

// Half-up on the digit string; a carry out of the first digit leaves "1" one
// place higher.
void roundDigitsTo(DecimalDigits& value, int kept) {
  bool roundUp = value.digits[kept] >= '5';
  value.count = kept;
  if (!roundUp) return;
  for (int k = kept - 1; k >= 0; --k) {
    if (value.digits[k] != '9') {
      ++value.digits[k];
      return;
    }
    value.digits[k] = '0';
  }
  value.digits[0] = '1';
  value.count = 1;
  ++value.firstPower;
}

Text writeNumber(double value, DecimalDigits digits, int places, char exponentLetter) {
  std::string text(1, value < 0 ? '-' : ' ');
  while (digits.count > 1 && digits.digits[digits.count - 1] == '0') --digits.count;
  const int c = digits.count;
  const int d = digits.firstPower - (c - 1);  // power of ten of the last digit
  std::string_view kept(digits.digits, static_cast<std::size_t>(c));
  if (d >= -places && c + d <= places) {
    if (c + d <= 0) {
      text += '.';
      text.append(static_cast<std::size_t>(-(c + d)), '0');
      text += kept;
    } else if (d >= 0) {
      text += kept;
      text.append(static_cast<std::size_t>(d), '0');
    } else {
      const int point = c + d;  // digits before the point: 0 < point < c
      text += kept.substr(0, static_cast<std::size_t>(point));
      text += '.';
      text += kept.substr(static_cast<std::size_t>(point));
    }
  } else {
    text += kept[0];
    if (c > 1) {
      text += '.';
      text += kept.substr(1);
    }
    text += exponentLetter;
    int power = c + d - 1;
    text += power < 0 ? '-' : '+';
    int magnitude = power < 0 ? -power : power;
    if (magnitude < 10) text += '0';
    char buffer[8];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr);
  }
  return Text(text);
}

// Infinities and NaNs never arise from the program's own arithmetic; they are
// written plainly rather than as digits.
Text writeNonFinite(double value) {
  if (std::isnan(value)) return Text(" NAN");
  return Text(value < 0 ? "-INF" : " INF");
}

}  // namespace

NumberReading readNumber(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n')) ++start;
  std::string_view number = bytes.substr(start);
  NumberReading reading =
      !number.empty() && number[0] == '&' ? parseRadix(number.substr(1)) : parseDecimal(number.substr(0, kWindow));
  reading.used += start;
  return reading;
}

double parseNumber(const Text& text, Where where) {
  SiteScope scope(where);
  NumberReading reading = readNumber(text.view());
  if (reading.failure != 0) raiseFailure(reading.failure, excerpt(text.view()) + ": " + reading.reason);
  return reading.value;
}

Text formatSingle(float value, Where where) {
  SiteScope scope(where);
  if (value == 0.0f) return Text(" 0");
  if (!std::isfinite(value)) return writeNonFinite(value);
  DecimalDigits digits = sixteenDigits(std::fabs(static_cast<double>(value)));
  // The 16 digits are rounded a second time, to 7.
  roundDigitsTo(digits, 7);
  return writeNumber(value, digits, 7, 'E');
}

Text formatDouble(double value, Where where) {
  SiteScope scope(where);
  if (value == 0.0) return Text(" 0");
  if (!std::isfinite(value)) return writeNonFinite(value);
  return writeNumber(value, sixteenDigits(std::fabs(value)), 16, 'D');
}

}  // namespace salutron
