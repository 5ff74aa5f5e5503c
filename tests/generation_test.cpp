// One call of the board: the configuration advanced and both screens written.
#include <gtest/gtest.h>

#include "testing/e2e/board_fixture.h"

namespace salutron::testing {
namespace {

// Runs the program against a scratch board and checks the files it leaves behind. Each test builds
// a Board from a configuration text and two screen templates, makes one or more calls at a faked
// time, then reads back the screens, the rewritten SALUTRON.CFG or its modification date. The
// configuration carries state from one call to the next: its first line is the count, its second
// the last call's time, its third the template directory. Its modification date decides whether a
// call counts on or starts a new day, so tests that set that date do so after the file is written
// and before the call.
const std::string kLine = "@GREETING@, you are our @NUMBER@ caller today (@TIME@)\r\n";

TEST(GenerationTest, TypicalCall) {
  // The stored 23 is the count before this call, so the screens show 24th and 24 is written back.
  // The escape sequence stands only in the second template, which shows that each output comes
  // from its own template and that text around the markers passes through unchanged.
  Board board("23\r\n12:50\r\nDISPLAY\\\r\n", kLine, "\x1b[1;33m" + kLine);
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "\r\n");
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), "24\r\n13:05\r\nDISPLAY\\\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "Good afternoon, you are our 24th caller today (1:05 pm)\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.ANS"), "\x1b[1;33mGood afternoon, you are our 24th caller today (1:05 pm)\r\n");
}

TEST(GenerationTest, ExistingOutputsAreReplaced) {
  Board board("1\r\n00:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "x\r\n");
  // The old screen is far longer than the new one, so any bytes left over from it would show up in
  // the exact comparison below.
  board.dir.write("WELCOME.BBS", std::string(1000, 'o'));
  ASSERT_EQ(board.call("08:00:00").status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "2nd\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.ANS"), "x\r\n");
}

TEST(GenerationTest, TemplateDirectoryAsAHostPath) {
  Board board("", "@NUMBER@\r\n", "@GREETING@\r\n");
  board.writeConfiguration("4\r\n00:00\r\n" + board.dir.path() + "/display/\r\n");
  // The output names are given in lower case and read back in upper case, and "out/../a.bbs" must
  // end up as A.BBS in the board's own directory.
  RunResult run = board.call("18:00:00", {"out/../a.bbs", "b.ans"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board.dir.read("A.BBS"), "5th\r\n");
  EXPECT_EQ(board.dir.read("B.ANS"), "Good evening\r\n");
}

struct ClockCase {
  const char* time;
  const char* expected;
};

TEST(GenerationTest, GreetingAndClockTextThroughTheDay) {
  // The cases sit on both sides of the changes of greeting at 12:00 and 17:00. The clock text is
  // uneven by design of the expectations: morning hours keep their leading zero (09:15 am), hours
  // from 13 on lose 12 and have none (13:05 gives 1:05 pm), and hour 0 reads as 12.
  const ClockCase cases[] = {
      {"00:05:00", "Good morning|12:05 am"},   {"09:15:00", "Good morning|09:15 am"},
      {"11:59:00", "Good morning|11:59 am"},   {"12:00:00", "Good afternoon|12:00 pm"},
      {"12:30:00", "Good afternoon|12:30 pm"}, {"13:05:00", "Good afternoon|1:05 pm"},
      {"16:59:00", "Good afternoon|4:59 pm"},  {"17:00:00", "Good evening|5:00 pm"},
      {"21:15:00", "Good evening|9:15 pm"},    {"22:00:00", "Good evening|10:00 pm"},
      {"23:59:00", "Good evening|11:59 pm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    Board board("1\r\n00:00\r\nDISPLAY\\\r\n", "@GREETING@|@TIME@\r\n", "@TIME@\r\n");
    ASSERT_EQ(board.call(c.time).status, 0);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), std::string(c.expected) + "\r\n");
    // Takes what follows the bar: in "Good morning|12:05 am" the bar is at index 12, so the text
    // from index 13 on is "12:05 am", which is all the second template asks for.
    std::string clock = std::string(c.expected).substr(std::string(c.expected).find('|') + 1);
    EXPECT_EQ(board.dir.read("WELCOME.ANS"), clock + "\r\n");
  }
}

// The first two fields are text that goes into the configuration as it stands, which lets a case
// store an empty or fractional count. The last two are the count as written back and as shown with
// its suffix.
struct CounterCase {
  const char* stored;
  const char* lastCall;
  const char* time;
  const char* storedAfter;
  const char* shown;
};

TEST(GenerationTest, CallerCounter) {
  // The configuration is freshly written in each case, so the last call's time alone never
  // restarts the count, even when it is later than the present call. A fraction survives the
  // addition: 2.5 becomes 3.5 and takes "th".
  const CounterCase cases[] = {
      {"23", "23:50", "00:05:00", "24", "24th"},  // an earlier time of the same date counts on
      {"23", "13:05", "13:05:40", "24", "24th"},  // the same minute still counts
      {"7", "9:30", "10:15:00", "8", "8th"},      // a time typed at set-up counts on
      {"", "00:00", "10:15:00", "1", "1st"},      // empty reads as zero
      {"2.5", "00:00", "10:15:00", "3.5", "3.5th"}, {"9", "00:00", "10:15:00", "10", "10th"},
      {"20", "00:00", "10:15:00", "21", "21st"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " " + c.lastCall + " at " + c.time);
    Board board(std::string(c.stored) + "\r\n" + c.lastCall + "\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
    ASSERT_EQ(board.call(c.time).status, 0);
    // Only hours and minutes are stored, so the expected second line drops the seconds: "13:05:40"
    // leaves "13:05".
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"),
              std::string(c.storedAfter) + "\r\n" + std::string(c.time).substr(0, 5) + "\r\nDISPLAY\\\r\n");
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), std::string(c.shown) + "\r\n");
  }
}

TEST(GenerationTest, UnreadableStoredNumberEndsTheRunWithTheFileUnchanged) {
  // The exit status goes with the message: 6 for an overflow, 13 for a type mismatch. The value
  // 70000% gives the mismatch, not the overflow.
  const struct {
    const char* stored;
    int status;
    const char* message;
  } cases[] = {{"1E400", 6, "Overflow"}, {"2.5%", 13, "Type mismatch"}, {"70000%", 13, "Type mismatch"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string config = std::string(c.stored) + "\r\n00:00\r\nDISPLAY\\\r\n";
    Board board(config, "@NUMBER@\r\n", "\r\n");
    RunResult run = board.call("10:00:00");
    EXPECT_EQ(run.status, c.status);
    // The addresses in the message are masked before comparing, so the test fixes its wording and
    // layout but not the numbers.
    EXPECT_EQ(maskAddresses(run.out),
              std::string(kBanner) + "\r\n" + c.message + " in module SALUTRON at address ####:####\r\n");
    // Comparing the whole text shows that the last call's time was not updated either, so a failed
    // run leaves no half-advanced configuration.
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), config);
    EXPECT_FALSE(board.dir.exists("WELCOME.BBS"));
  }
}

TEST(GenerationTest, ConfigurationWrittenOnAnEarlierDayStartsANewDay) {
  // The stored count is 41, so 42 means the day went on and 1 means it began anew. The two middle
  // cases lie two seconds apart across midnight, which shows that the date decides and not the
  // time elapsed.
  const struct {
    const char* modified;
    const char* storedAfter;
  } cases[] = {
      {"2026-01-14 09:00:00", "1"},  // yesterday, earlier in the day than now
      {"2026-01-14 23:59:59", "1"},
      {"2026-01-15 00:00:01", "42"},  // today
      {"2026-01-16 08:00:00", "42"},  // a date in the future restarts nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modified);
    Board board("41\r\n09:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
    // Must follow the Board's construction, since writing the file would give it a new date.
    setModified(board.dir.file("SALUTRON.CFG"), c.modified);
    ASSERT_EQ(board.call("10:30:00").status, 0);
    // The time of the call is written in every case, whether or not the count starts over.
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), std::string(c.storedAfter) + "\r\n10:30\r\nDISPLAY\\\r\n");
  }
}

// Every rewrite dates the file with the call's own reading, so the next call
// tells the day by the writer's clock, not by a file server's.
TEST(GenerationTest, RewriteIsDatedWithTheCallsReading) {
  Board board("41\r\n09:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
  ASSERT_EQ(board.call("10:30:00").status, 0);
  EXPECT_EQ(modifiedTime(board.dir.file("SALUTRON.CFG")), kCallDay + " 10:30:00");
  // A new day that a number the run cannot read does not stop.
  board.writeConfiguration("1E400\r\n23:00\r\nDISPLAY\\\r\n");
  // Back-dating is what makes this a new day. With the file dated the same day, a stored 1E400
  // ends the run with status 6; here the count starts at 1 without needing the old number.
  setModified(board.dir.file("SALUTRON.CFG"), "2026-01-14 23:00:00");
  ASSERT_EQ(board.call("10:15:00").status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "1st\r\n");
}

// Node B 30 seconds behind node A around midnight, then A's clock stepped
// back ten minutes: the day begins once, and its date stays on the file.
TEST(GenerationTest, ANodeBehindNeverDatesTheFileBackADay) {
  Board board("41\r\n23:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
  setModified(board.dir.file("SALUTRON.CFG"), "2026-01-15 23:00:00");
  // The calls share one board and depend on their order. The expected date is the latest reading
  // so far: the call at 23:59:45 counts on as 2nd but leaves 00:00:10 of the next day on the file,
  // and only a later reading moves it forward.
  const struct {
    const char* at;
    const char* shown;
    const char* dated;
  } calls[] = {
      {"2026-01-16 00:00:10", "1st", "2026-01-16 00:00:10"},  // A
      {"2026-01-15 23:59:45", "2nd", "2026-01-16 00:00:10"},  // B
      {"2026-01-16 00:00:20", "3rd", "2026-01-16 00:00:20"},
      {"2026-01-15 23:59:55", "4th", "2026-01-16 00:00:20"},
      {"2026-01-16 00:00:35", "5th", "2026-01-16 00:00:35"},
      {"2026-01-15 23:50:35", "6th", "2026-01-16 00:00:35"},  // A, ten minutes back
      {"2026-01-16 00:01:00", "7th", "2026-01-16 00:01:00"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.at);
    // The program is run directly because the calls fall on two dates, and the moment given here
    // includes the day.
    ASSERT_EQ(runSalutron({.args = {"WELCOME.BBS", "WELCOME.ANS"},
                           .closedInput = true,
                           .directory = board.dir.path(),
                           .fakeTime = c.at})
                  .status,
              0);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), std::string(c.shown) + "\r\n");
    EXPECT_EQ(modifiedTime(board.dir.file("SALUTRON.CFG")), c.dated);
  }
}

// Past January 2038, where a 32-bit clock ends, and near the end of an
// unsigned 32-bit one (2106): the call reads the time, dates its rewrite
// and tells a new day by that date as on any other day.
TEST(GenerationTest, CallsPast2038CountOnDateTheFileAndStartNewDays) {
  // In UTC a signed 32-bit clock ends at 03:14:07 on 2038-01-19, between the file's 03:00:00 and
  // the call at 10:30:00. The other cases add a leap day and the last full day of an unsigned one.
  const struct {
    const char* day;
    const char* dayBefore;
  } cases[] = {{"2038-01-19", "2038-01-18"}, {"2040-02-29", "2040-02-28"}, {"2106-02-06", "2106-02-05"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    Board board("41\r\n09:00\r\nDISPLAY\\\r\n", "@NUMBER@ @TIME@\r\n", "\r\n");
    std::string config = board.dir.file("SALUTRON.CFG");
    auto callAt = [&](const std::string& moment) {
      return runSalutron({.args = {"welcome.bbs", "welcome.ans"},
                          .closedInput = true,
                          .directory = board.dir.path(),
                          .fakeTime = moment});
    };
    setModified(config, std::string(c.day) + " 03:00:00");
    ASSERT_EQ(callAt(std::string(c.day) + " 10:30:00").status, 0);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), "42nd 10:30 am\r\n");
    EXPECT_EQ(modifiedTime(config), std::string(c.day) + " 10:30:00");
    // The file is dated two minutes before the next call but on the previous day, so the count
    // must fall from 42 back to 1.
    setModified(config, std::string(c.dayBefore) + " 23:59:00");
    ASSERT_EQ(callAt(std::string(c.day) + " 00:01:00").status, 0);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), "1st 12:01 am\r\n");
  }
}

TEST(GenerationTest, Ordinals) {
  // The ranges take in 11 to 13, 111 to 113 and 1011 to 1013, which take "th", along with
  // neighbours such as 21 and 121, which follow their last digit.
  std::vector<int> numbers;
  for (int n = 1; n <= 25; ++n) numbers.push_back(n);
  for (int n = 100; n <= 125; ++n) numbers.push_back(n);
  for (int n = 1011; n <= 1013; ++n) numbers.push_back(n);
  for (int n : numbers) {
    // The last two digits are tested before the last one: 112 leaves 12 and gives "th", while 122
    // leaves 22 and falls through to "nd".
    int teen = n % 100;
    const char* suffix = (teen >= 11 && teen <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    // The call adds one before it shows the number, so n - 1 is stored; the first case stores 0
    // and shows 1st.
    Board board(std::to_string(n - 1) + "\r\n00:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
    ASSERT_EQ(board.call("12:00:00").status, 0);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), std::to_string(n) + suffix + "\r\n");
  }
}

}  // namespace
}  // namespace salutron::testing
