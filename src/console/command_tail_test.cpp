#include "console/command_tail.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

struct TailCase {
  std::vector<std::string> arguments;
  std::string tail;
};

TEST(CommandTailTest, JoinsSkipsLeadingBlanksAndUpperCases) {
  const TailCase cases[] = {
      {{}, ""},
      {{"a.bbs", "b.ans"}, "A.BBS B.ANS"},
      {{" a.bbs", "b.ans"}, "A.BBS B.ANS"},
      {{"", "", "x"}, "X"},  // empty arguments give blanks, skipped at the start
      {{"/init"}, "/INIT"},
      {{"a.bbs", ""}, "A.BBS "},  // a trailing blank is kept
      {{"a  b"}, "A  B"},
      {{"\tx"}, "\tX"},        // a tab is not skipped
      {{"\xe4z{"}, "\xe4Z{"},  // only a to z change
      {{"   "}, ""},
      {{std::string(200, 'q')}, std::string(200, 'Q')},  // no cut at 127 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandTailOf(c.arguments), c.tail);
  }
}

}  // namespace
}  // namespace salutron
