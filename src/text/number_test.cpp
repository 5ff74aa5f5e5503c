#include "text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace salutron {
namespace {

using namespace std::string_literals;

struct ParseCase {
  std::string text;
  double value;     // when failure is 0
  int failure = 0;  // the failure expected instead of a value
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << '"' << c.text << '"'; }

class ParseNumberTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseNumberTable, GivesTheValueOrTheFailure) {
  const ParseCase& c = GetParam();
  try {
    double value = parseNumber(Text(c.text));
    EXPECT_EQ(c.failure, 0) << "gave " << value;
    EXPECT_EQ(value, c.value);
    if (c.value == 0.0) {
      EXPECT_FALSE(std::signbit(value)) << "zero must be positive";
    }
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, c.failure);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ParseNumberTable,
    testing::Values(ParseCase{"12abc", 12}, ParseCase{"1 2 3", 123}, ParseCase{"-.5", -0.5}, ParseCase{"1.2.3", 1.2},
                    ParseCase{"2e3", 2000}, ParseCase{"2D3", 2000}, ParseCase{"1E", 1}, ParseCase{"abc", 0},
                    ParseCase{"$5", 0}, ParseCase{"+-5", 0}, ParseCase{"", 0}, ParseCase{"&HFF", 255},
                    ParseCase{"&17", 15}, ParseCase{"&O17", 15}, ParseCase{"&HFFFF", -1}, ParseCase{"&HFFFF&", 65535},
                    ParseCase{"&H10000", 65536}, ParseCase{"&H-10", -16}, ParseCase{"&H", 0}, ParseCase{"&9", 0},
                    ParseCase{"5%", 5}, ParseCase{"5.5%", 0, 13}, ParseCase{"%", 0, 13}, ParseCase{"70000%", 0, 13},
                    ParseCase{"1E400", 0, 6}, ParseCase{"1E-400", 0}, ParseCase{"0E400", 0}));

// How much of a text the number takes, its type mark and the blanks around
// it included, and the failure and its reason in words.
TEST(ReadNumberTest, TellsWhatItTookAndWhyItFailed) {
  const struct {
    std::string text;
    std::size_t used;
    FailureCode failure;
    const char* reason;
  } cases[] = {
      {"12abc", 2, 0, ""},
      {" 42 ", 4, 0, ""},
      {"5%", 2, 0, ""},
      {"many", 0, 0, ""},
      {"&HFF&x", 5, 0, ""},
      {"5.5%", 4, 13, "the type mark % fits only a whole number from -32,768 to 32,767"},
      {"70000&", 6, 0, ""},
      {"1E10&", 5, 13, "the type mark & fits only a whole number"},
      {"&H10000%", 8, 13, "from -32,768 to 65,535"},
      {"&H&", 3, 13, "needs digits"},
      {"1E400", 5, 6, "beyond the largest number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NumberReading reading = readNumber(c.text);
    EXPECT_EQ(reading.used, c.used);
    EXPECT_EQ(reading.failure, c.failure);
    EXPECT_NE(reading.reason.find(c.reason), std::string::npos) << reading.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DecimalForm, ParseNumberTable,
    testing::Values(
        // Leading blanks, tabs and line feeds are skipped; inside the number
        // carriage returns are ignored as well.
        ParseCase{" \t\n42", 42}, ParseCase{"\r42", 42}, ParseCase{"- 1\r2 . 5 e\t1", -125}, ParseCase{"1 e - 2", 0.01},
        ParseCase{"1.5d+2", 150}, ParseCase{"3e", 3}, ParseCase{"1e+", 1}, ParseCase{"1e+-2", 1}, ParseCase{".", 0},
        ParseCase{"-", 0}, ParseCase{"-0", 0}, ParseCase{"-0.000e5", 0}, ParseCase{"E5", 0},
        ParseCase{"12\x0b"
                  "3",
                  12},
        ParseCase{"1\x00"
                  "2"s,
                  1},
        ParseCase{"0.05", 0.05}, ParseCase{"00012", 12}, ParseCase{"1.5E3.7", 1500}, ParseCase{"12-3", 12},
        // A lower-case letter counts as upper-case, whether exponent or hex.
        ParseCase{"&hff", 255}, ParseCase{"&o777", 511},
        // Only 18 significant digits count; the rest move the point.
        ParseCase{"1234567890123456789", 123456789012345678e1},
        ParseCase{"0.0001234567890123456789", 123456789012345678e-21},
        ParseCase{"9007199254740993", 9007199254740992},  // 2^53 + 1 rounds to even
        ParseCase{"9007199254740991", 9007199254740991}, ParseCase{"-9007199254740991", -9007199254740991},
        // Exponents are clamped to +-32,767, so huge ones still end sensibly.
        ParseCase{"1E99999999999999999999", 0, 6}, ParseCase{"1E-99999999999999999999", 0},
        ParseCase{"0.0000000001E32767", 0, 6}, ParseCase{"100000E-32767", 0},
        // Boundaries of the double range.
        ParseCase{"1.7976931348623157E308", std::numeric_limits<double>::max()},
        ParseCase{"1.7976931348623158E308", std::numeric_limits<double>::max()},
        ParseCase{"1.797693134862316D308", 0, 6}, ParseCase{"-1E309", 0, 6},
        ParseCase{"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
        ParseCase{"2.5E-324", std::numeric_limits<double>::denorm_min()}, ParseCase{"2.4E-324", 0},
        ParseCase{"2.2250738585072014E-308", std::numeric_limits<double>::min()}, ParseCase{"1D+16", 1e16}));

INSTANTIATE_TEST_SUITE_P(RadixForm, ParseNumberTable,
                         testing::Values(
                             // Nothing is skipped inside a radix number, and the letter must follow "&" at once.
                             ParseCase{"&H 1", 0}, ParseCase{"& H1", 0}, ParseCase{"  &H1F", 31},
                             ParseCase{"&H+1F", 31}, ParseCase{"&8", 0}, ParseCase{"&78", 7}, ParseCase{"&HFG", 15},
                             ParseCase{"&h7fff", 32767}, ParseCase{"&H8000", -32768}, ParseCase{"&H8000&", 32768},
                             ParseCase{"&HFFFFFFFF", -1}, ParseCase{"&H80000000", -2147483648.0},
                             ParseCase{"&H7FFFFFFF", 2147483647}, ParseCase{"&O177777", -1}, ParseCase{"&-1", -1},
                             ParseCase{"&H-8000", -32768}, ParseCase{"&H-0", 0}, ParseCase{"&", 0},
                             // A carriage return is not skipped before "&": the decimal form starts at it.
                             ParseCase{"\r&H10", 0, 13}, ParseCase{"\r&H10#", 0, 13}));

INSTANTIATE_TEST_SUITE_P(Suffixes, ParseNumberTable,
                         testing::Values(ParseCase{"5#", 5}, ParseCase{"5.5!", 5.5}, ParseCase{"1E400#", 0, 6},
                                         ParseCase{"5 %", 5}, ParseCase{"-32768%", -32768}, ParseCase{"32767%", 32767},
                                         ParseCase{"32768%", 0, 13}, ParseCase{"-32769%", 0, 13},
                                         ParseCase{"1E2%", 0, 13}, ParseCase{"5.%", 0, 13}, ParseCase{"-%", 0, 13},
                                         ParseCase{"0%", 0}, ParseCase{"5&", 5}, ParseCase{"2147483647&", 2147483647},
                                         ParseCase{"-2147483648&", -2147483648.0}, ParseCase{"2147483648&", 0, 13},
                                         ParseCase{"&", 0}, ParseCase{"1.0&", 0, 13}, ParseCase{"&&", 0, 13},
                                         // 13 is tested before 6.
                                         ParseCase{"1E400%", 0, 13}, ParseCase{"1E400&", 0, 13},
                                         // The 255-byte window ends the number, so a "%" beyond it is never looked at.
                                         ParseCase{std::string(400, '9') + "%", 999999999999999999e237},
                                         // Radix numbers: "%" takes -32,768 to 65,535; "&" keeps the full value.
                                         ParseCase{"&HFFFF%", -1}, ParseCase{"&H10000%", 0, 13},
                                         ParseCase{"&H-8000%", -32768}, ParseCase{"&H-8001%", 0, 13},
                                         ParseCase{"&H%", 0, 13}, ParseCase{"&H&", 0, 13}, ParseCase{"&HFFFFFFFF&", -1},
                                         ParseCase{"&H1#", 1},
                                         // Only the first byte after the number is looked at.
                                         ParseCase{"5x%", 5}, ParseCase{"5#%", 5}));

TEST(ParseNumber, ExaminesAtMost255BytesOfTheNumber) {
  EXPECT_EQ(parseNumber(Text(std::string("1") + std::string(299, '0'))), 1e254);
  // Leading blanks do not count, but ignored bytes inside the number do.
  EXPECT_EQ(parseNumber(Text(std::string(300, ' ') + "1" + std::string(299, '0'))), 1e254);
  EXPECT_EQ(parseNumber(Text(std::string("1") + std::string(253, ' ') + "23")), 12);
  // A suffix beyond the window is never seen.
  EXPECT_EQ(parseNumber(Text(std::string(254, '0') + "5%")), 5);
  EXPECT_EQ(parseNumber(Text(std::string(255, '0') + "5%")), 0);
  // In radix form the window starts after the prefix.
  EXPECT_EQ(parseNumber(Text("&H" + std::string(254, '0') + "F")), 15);
  EXPECT_EQ(parseNumber(Text("&H" + std::string(255, '0') + "F")), 0);
}

struct FormatCase {
  double value;
  std::string single;  // without the sign character
  std::string dbl;
};

TEST(FormatNumber, ExamplesInBothForms) {
  const FormatCase cases[] = {
      {0, "0", "0"},
      {42, "42", "42"},
      {0.5, ".5", ".5"},
      {12.5, "12.5", "12.5"},
      {0.1, ".1", ".1"},
      {1.0 / 3, ".3333333", ".3333333333333333"},
      {2.0 / 3, ".6666667", ".6666666666666666"},
      {1234567, "1234567", "1234567"},
      {12345678, "1.234568E+07", "12345678"},
      {1e15, "1E+15", "1000000000000000"},
      {1e16, "1E+16", "1D+16"},
      {1e-7, ".0000001", ".0000001"},
      {1e-8, "1E-08", ".00000001"},
      {1e-16, "1E-16", ".0000000000000001"},
      {1e-17, "1E-17", "1D-17"},
      {1.5e-20, "1.5E-20", "1.5D-20"},
      {11, "11", "11"},
      {9999999, "9999999", "9999999"},
      {99999.99609375, "100000", "99999.99609375"},  // the carry gives a single 1
      {99999.9921875, "99999.99", "99999.9921875"},
      {0.99999999, "1", ".9999999899999999"},  // the double is just below
      {1e-10, "1E-10", ".0000000001"},
      {1.25e30, "1.25E+30", "1.25D+30"},
      {123456.7, "123456.7", "123456.7"},
      {0.0001234567, "1.234567E-04", ".0001234567"},  // d = -10 is beyond -7
      {999999999999999.9, "1E+15", "999999999999999.9"},
      {1e38, "1E+38", "1D+38"},
      {1e-38, "9.999999E-39", "1D-38"},  // the float just below 1E-38
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatSingle(static_cast<float>(c.value)).view(), " " + c.single) << c.value;
    EXPECT_EQ(formatDouble(c.value).view(), " " + c.dbl) << c.value;
    if (c.value != 0) {
      EXPECT_EQ(formatSingle(static_cast<float>(-c.value)).view(), "-" + c.single) << -c.value;
      EXPECT_EQ(formatDouble(-c.value).view(), "-" + c.dbl) << -c.value;
    }
  }
}

TEST(FormatNumber, DoubleOnlyValues) {
  EXPECT_EQ(formatDouble(1.23e100).view(), " 1.23D+100");
  EXPECT_EQ(formatDouble(-7).view(), "-7");
  EXPECT_EQ(formatDouble(-0.25).view(), "-.25");
  EXPECT_EQ(formatDouble(std::numeric_limits<double>::max()).view(), " 1.797693134862316D+308");
  EXPECT_EQ(formatDouble(std::numeric_limits<double>::denorm_min()).view(), " 4.940656458412465D-324");
  EXPECT_EQ(formatDouble(1e-100).view(), " 1D-100");
  EXPECT_EQ(formatDouble(24).view(), " 24");
  EXPECT_EQ(formatDouble(9007199254740991.0).view(), " 9007199254740991");
  EXPECT_EQ(formatDouble(9007199254740992.0).view(), " 9007199254740992");
  EXPECT_EQ(formatDouble(123456789012345680.0).view(), " 1.234567890123457D+17");
  EXPECT_EQ(formatDouble(0.1 + 0.2).view(), " .3");  // .30000000000000004
}

TEST(FormatNumber, NegativeZeroGetsABlank) {
  EXPECT_EQ(formatDouble(-0.0).view(), " 0");
  EXPECT_EQ(formatSingle(-0.0f).view(), " 0");
}

TEST(FormatNumber, SingleRoundsTheSixteenDigitsAgain) {
  // 0.45 as a float is 0.449999988079071..., 16 digits .4499999880790710;
  // rounded again to 7 that is .45 (not .4499999 and not .4500000).
  EXPECT_EQ(formatSingle(0.45f).view(), " .45");
  // 1.0000005 as a float is 1.00000047683716: the 8th digit 4 rounds down.
  EXPECT_EQ(formatSingle(1.0000005f).view(), " 1");
  // Smallest float denormal: 1.401298464324817E-45 -> 1.401298E-45.
  EXPECT_EQ(formatSingle(std::numeric_limits<float>::denorm_min()).view(), " 1.401298E-45");
  EXPECT_EQ(formatSingle(std::numeric_limits<float>::max()).view(), " 3.402823E+38");
}

TEST(FormatNumber, ElevenTrimsToTwoBytes) { EXPECT_EQ(trimLeading(trimTrailing(formatSingle(11.0f))).view(), "11"); }

TEST(FormatNumber, DoubleTextReadsBack) {
  EXPECT_EQ(parseNumber(formatDouble(1e16)), 1e16);
  EXPECT_EQ(parseNumber(formatDouble(25)), 25);
  EXPECT_EQ(parseNumber(formatDouble(-1.5e-20)), -1.5e-20);
}

}  // namespace
}  // namespace salutron
