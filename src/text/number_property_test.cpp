// The number writer and reader against the C library, over many values:
// formatDouble's digits must be the correctly rounded 16 digits that
// "%.15e" gives, and parseNumber must agree with strtod on every decimal
// text of up to 18 significant digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "text/number.h"

namespace salutron {
namespace {

// Significant digits without trailing zeros, and the power of ten of the first.
struct Digits {
  std::string digits;
  int firstPower = 0;
  bool operator==(const Digits&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Digits& d) { return out << d.digits << " x10^" << d.firstPower; }

void dropTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Reads the program's own number text (sign character first).
Digits digitsOfProgramText(const std::string& text) {
  std::string s = text.substr(1);
  Digits result;
  std::size_t letter = s.find_first_of("DE");
  if (letter != std::string::npos) {
    std::string mantissa = s.substr(0, letter);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    result.digits = mantissa;
    result.firstPower = std::atoi(s.c_str() + letter + 1);
  } else if (std::size_t point = s.find('.'); point != std::string::npos) {
    std::string whole = s.substr(0, point), fraction = s.substr(point + 1);
    if (whole.empty()) {
      std::size_t zeros = fraction.find_first_not_of('0');
      result.digits = fraction.substr(zeros);
      result.firstPower = -static_cast<int>(zeros) - 1;
    } else {
      result.digits = whole + fraction;
      result.firstPower = static_cast<int>(whole.size()) - 1;
    }
  } else {
    result.digits = s;
    result.firstPower = static_cast<int>(s.size()) - 1;
  }
  dropTrailingZeros(result.digits);
  return result;
}

Digits digitsOfLibraryText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15e", std::fabs(value));
  Digits result;
  result.digits = std::string(1, buffer[0]) + std::string(buffer + 2, 15);
  result.firstPower = std::atoi(std::strchr(buffer, 'e') + 1);
  dropTrailingZeros(result.digits);
  return result;
}

void expectSameDigits(double value) {
  std::string text(formatDouble(value).view());
  ASSERT_EQ(text[0], value < 0 ? '-' : ' ') << text;
  ASSERT_EQ(digitsOfProgramText(text), digitsOfLibraryText(value))
      << "value " << std::hexfloat << value << " written " << text;
}

TEST(NumberProperty, FormatDoubleGivesTheCorrectlyRoundedSixteenDigits) {
  std::mt19937_64 random(20261223);
  // Random bit patterns cover the whole exponent range, subnormals included.
  for (int i = 0; i < 1'000'000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value == 0) continue;
    expectSameDigits(value);
    if (HasFatalFailure()) return;
  }
  // The neighbours of every power of ten.
  for (int power = -323; power <= 308; ++power) {
    double ten = std::strtod(("1e" + std::to_string(power)).c_str(), nullptr);
    for (double value : {std::nextafter(ten, 0.0), ten, std::nextafter(ten, INFINITY)}) {
      if (std::isfinite(value) && value != 0) expectSameDigits(value);
    }
  }
}

TEST(NumberProperty, FormatDoubleOnHalfwayCases) {
  // Dyadic values whose exact decimal has 17 significant digits ending in 5:
  // the 16-digit rounding falls exactly halfway.
  int found = 0;
  for (int shift = 1; shift <= 80; ++shift) {
    for (std::uint64_t odd = 1; odd < 200'000; odd += 2) {
      double value = std::ldexp(static_cast<double>(odd), -shift);
      char exact[128];
      std::snprintf(exact, sizeof exact, "%.60e", value);
      std::string mantissa = std::string(1, exact[0]) + std::string(exact + 2, 60);
      std::size_t last = mantissa.find_last_not_of('0');
      if (last != 16 || mantissa[16] != '5') continue;
      ++found;
      expectSameDigits(value);
      expectSameDigits(-value);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(found, 100) << "the generator should meet many halfway cases";
}

TEST(NumberProperty, ParseNumberAgreesWithStrtod) {
  std::mt19937_64 random(4711);
  std::uniform_int_distribution<int> digitCount(1, 18), digit(0, 9), power(-340, 330);
  for (int i = 0; i < 1'000'000; ++i) {
    std::string text;
    if (random() & 1) text += '-';
    int count = digitCount(random);
    std::string digits;
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + digit(random));
    // The point anywhere among the digits, or none.
    int point = static_cast<int>(random() % (count + 2)) - 1;
    for (int k = 0; k < count; ++k) {
      if (k == point) text += '.';
      text += digits[k];
    }
    if (random() & 1) {
      text += 'E';
      text += std::to_string(power(random));
    }
    double expected = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(expected)) {
      EXPECT_THROW(parseNumber(Text(text)), Failure) << text;
      continue;
    }
    // Zeros only give positive zero; an underflow keeps its sign.
    if (digits.find_first_not_of('0') == std::string::npos) expected = 0;
    double value = parseNumber(Text(text));
    ASSERT_EQ(value, expected) << text;
    ASSERT_EQ(std::signbit(value), std::signbit(expected)) << text;
  }
}

}  // namespace
}  // namespace salutron
