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

TEST(TemplateGrowthTest, ALineGrowingPastTheLimitFails) {
  // 32,767 bytes as read; 32,771 once the greeting is in.
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", std::string(32757, 'x') + "@GREETING@\r\n", "");
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(maskAddresses(run.out).find("\r\nIllegal function call in module SALUTRON at address ####:####\r\n"),
            std::string::npos);
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), "24\r\n13:05\r\nDISPLAY\\\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "");
}

TEST(TemplateGrowthTest, ALongLineThatFitsIsCopiedWhole) {
  std::string line = std::string(32753, 'x') + "@NUMBER@";  // 32,761 bytes, 32,757 out
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", line + "\r\n", "");
  ASSERT_EQ(board.call("13:05:00").status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), std::string(32753, 'x') + "24th\r\n");
}

TEST(TemplateTimeTest, SecondTemplateFormsTheClockOnItsOwn) {
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", "no clock here\r\n", "@TIME@ @TIME@\r\n");
  ASSERT_EQ(board.call("21:15:00").status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "no clock here\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.ANS"), "9:15 pm @TIME@\r\n");
}

}  // namespace
}  // namespace salutron::testing
