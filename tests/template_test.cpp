// Template lines as they reach the output files: tokens and line ends.
#include <gtest/gtest.h>

#include "testing/e2e/board_fixture.h"

namespace salutron::testing {
namespace {

struct TemplateCase {
  const char* name;
  std::string bbs;
  std::string expected;
};

// All at 13:05 with 23 stored: Good afternoon, 1:05 pm, 24th.
std::vector<TemplateCase> templateCases() {
  return {
      {"TokenTwice", "@NUMBER@ and @NUMBER@\r\n", "24th and @NUMBER@\r\n"},
      {"AllThreeInReverseOrder", "@NUMBER@ @TIME@ @GREETING@\r\n", "24th 1:05 pm Good afternoon\r\n"},
      {"TokensAtStartAndEnd", "@TIME@ to @GREETING@\r\n@GREETING@ at @TIME@\r\n",
       "1:05 pm to Good afternoon\r\nGood afternoon at 1:05 pm\r\n"},
      {"TokenIsTheWholeLine", "@GREETING@\r\n", "Good afternoon\r\n"},
      {"CaseMatters", "@greeting@ @Number@\r\n", "@greeting@ @Number@\r\n"},
      {"TokenInsideAValue", "@NUM@GREETING@BER@\r\n", "@NUMGood afternoonBER@\r\n"},
      {"CarriageReturnsAlone", "A @NUMBER@\rB @NUMBER@\r", "A 24th\r\nB 24th\r\n"},
      {"LineFeedsAloneMakeOneLine", "@NUMBER@\n@NUMBER@\n", "24th\n@NUMBER@\n\r\n"},
      {"LastLineWithoutLineEnd", "one\r\n@TIME@", "one\r\n1:05 pm\r\n"},
      {"EmptyLinesKept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
      {"ZeroBytesVanish", std::string("A\0B @NUMBER@\r\n", 14), "AB 24th\r\n"},
      {"EndOfFileByteEndsTheTemplate", "A\r\nB\x1a@NUMBER@\r\n", "A\r\nB\r\n"},
      {"EmptyTemplate", "", ""},
      {"EndOfFileByteFirst", "\x1a@NUMBER@\r\n", ""},
      {"EscapesPassThrough", "\x1b[1;31m@NUMBER@\x1b[0m\r\n", "\x1b[1;31m24th\x1b[0m\r\n"},
  };
}

void PrintTo(const TemplateCase& c, std::ostream* out) { *out << c.name; }

class TemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateTest, ExpandsIntoTheFirstOutput) {
  const TemplateCase& c = GetParam();
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", c.bbs, "");
  RunResult run = board.call("13:05:00");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, TemplateTest, ::testing::ValuesIn(templateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A line as it grows with its tokens, at 13:05 with 23 stored ("Good
// afternoon" four bytes longer than its token, "24th" four shorter): up to
// 32,767 bytes expanded it is written whole, from 32,768 the call fails
// with 5.
struct GrowthCase {
  const char* name;
  std::string line;      // without its line end
  std::string expanded;  // empty: the line does not fit
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

std::vector<GrowthCase> growthCases() {
  return {
      {"ShrinkingTo32757", std::string(32753, 'x') + "@NUMBER@", std::string(32753, 'x') + "24th"},
      {"GrowingTo32767", std::string(32753, 'x') + "@GREETING@", std::string(32753, 'x') + "Good afternoon"},
      {"GrowingTo32768", std::string(32754, 'x') + "@GREETING@", ""},
      {"GrowingTo32771", std::string(32757, 'x') + "@GREETING@", ""},
  };
}

class TemplateGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(TemplateGrowthTest, ALineFitsUpTo32767BytesExpanded) {
  const GrowthCase& c = GetParam();
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", c.line + "\r\n", "");
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), "24\r\n13:05\r\nDISPLAY\\\r\n");
  if (!c.expanded.empty()) {
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), c.expanded + "\r\n");
    return;
  }
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(maskAddresses(run.out).find("\r\nIllegal function call in module SALUTRON at address ####:####\r\n"),
            std::string::npos);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, TemplateGrowthTest, ::testing::ValuesIn(growthCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With the clock running ten thousand times fast from just before noon, a
// call's 20,000 "@TIME@" lines still show one moment, the one stored and
// greeted with.
TEST(TemplateTimeTest, EveryLineShowsTheCallsOneReading) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "@GREETING@ @TIME@\r\n";
  Board board("23\r\n11:00\r\nDISPLAY\\\r\n", lines, "");
  ASSERT_EQ(board.call("11:59:58 x10000").status, 0);
  std::string stored = board.dir.read("SALUTRON.CFG").substr(4, 5);  // 11:59 or 12:MM
  std::string shown = stored < "12:00" ? "Good morning " + stored + " am" : "Good afternoon " + stored + " pm";
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += shown + "\r\n";
  std::string written = board.dir.read("WELCOME.BBS");
  EXPECT_TRUE(written == expected) << "stored " << stored
                                   << "; line 1 and 20,000: " << written.substr(0, written.find('\r')) << ", "
                                   << written.substr(written.rfind('\r', written.size() - 3) + 2);
}

TEST(TemplateTimeTest, SecondTemplateFormsTheClockOnItsOwn) {
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", "no clock here\r\n", "@TIME@ @TIME@\r\n");
  ASSERT_EQ(board.call("21:15:00").status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "no clock here\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.ANS"), "9:15 pm @TIME@\r\n");
}

}  // namespace
}  // namespace salutron::testing
