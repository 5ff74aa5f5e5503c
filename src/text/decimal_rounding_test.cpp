// The decimal reading gives the correctly rounded double at the edges where
// rounding is hardest: halfway cases, the largest double, the smallest
// denormal, and out of range either way; and the C++ library's own reading
// gives the same doubles.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "text/decimal_rounding.h"

namespace salutron {
namespace {

struct Case {
  const char* text;
  double rounded;  // what the text rounds to: 0 and infinity when out of range
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

const Case kCases[] = {
    {"1e0", 1.0},
    {"9007199254740993e0", 0x1p53},                // halfway, to even: down
    {"9007199254740995e0", 0x1.0000000000002p53},  // halfway, to even: up
    {"17976931348623157e292", 0x1.fffffffffffffp1023},
    {"179769313486231580e291", 0x1.fffffffffffffp1023},  // still rounds to the largest
    {"179769313486231581e291", kInfinity},
    {"1e309", kInfinity},
    {"22250738585072014e-324", 0x1p-1022},  // smallest normal
    {"49e-325", 0x1p-1074},                 // smallest denormal
    {"24703282292062328e-340", 0x1p-1074},  // just above half of it: up
    {"24703282292062327e-340", 0.0},        // just below half: zero
    {"1e-400", 0.0},
    {"123456789012345678e-20", 1.23456789012345678e-3},
};

TEST(DecimalRounding, GivesTheCorrectlyRoundedDouble) {
  for (const Case& c : kCases) EXPECT_EQ(readDecimal(c.text), c.rounded) << c.text;
}

#if defined(__cpp_lib_to_chars)
// from_chars reports out of range instead: infinity for a positive power,
// zero for a negative one.
TEST(DecimalRounding, FromCharsGivesTheSameDoubles) {
  for (const Case& c : kCases) {
    double value = -1.0;
    std::errc ec = std::from_chars(c.text, c.text + std::strlen(c.text), value).ec;
    if (ec == std::errc::result_out_of_range) value = std::strchr(c.text, '-') == nullptr ? kInfinity : 0.0;
    EXPECT_EQ(value, c.rounded) << c.text;
  }
}
#endif

}  // namespace
}  // namespace salutron
