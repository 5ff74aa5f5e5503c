/*
 * Checks how a command line becomes a run mode, two output names and a console use, with no
 * console opened and no file touched. One table hands ready-made tails straight to chooseMode; the
 * other hands argument lists to readCommandLine, which joins them into a tail before it chooses.
 * Each row runs under a trace of its input, so a failed expectation names its row.
 */
#include "app/program.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

struct TailCase {
  const char* tail;
  Mode mode;
  const char* first;
  const char* second;
};

// The split is at the first blank only, so in "A.BBS  B.ANS" the second name keeps the other
// blank, and "A.BBS " leaves it empty, a usage failure. The word "C:\/INIT" holds a backslash, so
// it is no switch.
const TailCase kTails[] = {
    {"", Mode::usage, "", ""},
    {"A.BBS", Mode::usage, "", ""},
    {"A.BBS ", Mode::usage, "", ""},
    {"A.BBS B.ANS", Mode::generate, "A.BBS", "B.ANS"},
    {"A.BBS  B.ANS", Mode::generate, "A.BBS", " B.ANS"},
    {"A B C", Mode::generate, "A", "B C"},
    {"A B ", Mode::generate, "A", "B "},
    {"A\tB", Mode::usage, "", ""},  // only the blank separates
    {"/INIT", Mode::setup, "", ""},
    {"X/INITY", Mode::setup, "", ""},
    {"A.BBS /INIT", Mode::setup, "", ""},
    {"X/INIT", Mode::setup, "", ""},
    {"/INIT C:/X/Y", Mode::setup, "", ""},
    // A path through a directory whose name begins with INIT is an output.
    {"./INITIAL/N1.BBS ./INITIAL/N1.ANS", Mode::generate, "./INITIAL/N1.BBS", "./INITIAL/N1.ANS"},
    {"/INIT/N1.BBS /INIT/N1.ANS", Mode::generate, "/INIT/N1.BBS", "/INIT/N1.ANS"},
    {"C:\\/INIT", Mode::usage, "", ""},
    {"/INI", Mode::usage, "", ""},
    {"/init", Mode::usage, "", ""},  // the tail arrives upper-cased; this is not it
};

TEST(ChooseModeTest, SplitsTheTailOrRefusesIt) {
  for (const auto& c : kTails) {
    SCOPED_TRACE(c.tail);
    ModeChoice choice = chooseMode(c.tail);
    EXPECT_EQ(choice.mode, c.mode);
    if (c.mode == Mode::generate) {
      EXPECT_EQ(choice.names.first.view(), c.first);
      EXPECT_EQ(choice.names.second.view(), c.second);
    }
  }
}

struct LineCase {
  // Must not be empty: the trace below takes front().
  std::vector<std::string> arguments;
  ConsoleUse use;
  bool stray;
};

// A stray option returns before the mode is looked at, so "--verbose /INIT" stays drawn although
// its tail would choose the set-up.
TEST(ReadCommandLineTest, TellsTheConsoleItsUse) {
  const LineCase kLines[] = {
      {{"a.bbs", "b.ans"}, ConsoleUse::drawn, false},
      {{"/init"}, ConsoleUse::setup, false},
      {{"a.bbs", "/INIT"}, ConsoleUse::setup, false},
      {{"cons:", "b.ans"}, ConsoleUse::bytesOnly, false},
      {{"a.bbs", "Cons:"}, ConsoleUse::bytesOnly, false},
      {{"CONS:"}, ConsoleUse::drawn, false},  // one name: a usage failure, drawn
      {{"--help", "a.bbs"}, ConsoleUse::drawn, true},
      {{"--verbose", "/INIT"}, ConsoleUse::drawn, true},
  };
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.arguments.front());
    CommandLine line = readCommandLine(c.arguments);
    EXPECT_EQ(line.use, c.use);
    EXPECT_EQ(line.stray.has_value(), c.stray);
  }
}

}  // namespace
}  // namespace salutron
