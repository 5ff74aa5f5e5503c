// Whole generation and set-up runs on in-memory files, a fixed clock and a
// redirected console: what a board shared by several nodes must survive.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "app/generate.h"
#include "config/setup.h"
#include "testing/console/fake_console.h"
#include "testing/platform/fixed_clock.h"
#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

const std::string kConfig = "7\r\n10:00\r\nDISPLAY\\\r\n";

class SharedBoardRunTest : public MemoryFilesTest {
 protected:
  SharedBoardRunTest() {
    host.cwd = "/bbs";
    host.addFile("/bbs/SALUTRON.CFG", kConfig, 0664);
    host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "@NUMBER@\r\n");
    host.addFile("/bbs/DISPLAY/SALUTRON.ans", "@NUMBER@\r\n");
  }
  FailureCode generate(const char* first = "A.BBS", const char* second = "A.ANS") {
    return failureOf([&] { runGenerate(OutputNames{first, second}); });
  }
  FailureCode setUp() {
    console.keys.feed("1\r12:00\rDISPLAY\r");
    return failureOf([] { runSetup(); });
  }
  const std::string& config() { return host.node("/bbs/SALUTRON.CFG").bytes; }

  FixedClock clock{{11, 30, 0, 0}};
  ScopedClock scopedClock{clock};
  FakeConsole console{false, false, false};
};

TEST_F(SharedBoardRunTest, RunAdvancesUnderTheLock) {
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.writesUnderLock, 1);  // the configuration; the outputs come after
  EXPECT_EQ(host.writes, 3);
  EXPECT_FALSE(host.lockedPath);
}

TEST_F(SharedBoardRunTest, SetUpWritesUnderTheLock) {
  EXPECT_EQ(setUp(), 0);
  EXPECT_EQ(config(), "1\r\n12:00\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.writesUnderLock, 1);
  EXPECT_EQ(host.writes, 1);
}

TEST_F(SharedBoardRunTest, LockKeptElsewhereFailsEitherModeAfterThirtySeconds) {
  host.lockHeldElsewhereUntil = UINT64_MAX;
  EXPECT_EQ(generate(), 70);
  EXPECT_EQ(setUp(), 70);
  EXPECT_EQ(config(), kConfig);
  EXPECT_FALSE(host.exists("/bbs/A.BBS"));
  EXPECT_EQ(host.entriesIn("/bbs"), 3u);  // the configuration, the lock file and DISPLAY
}

TEST_F(SharedBoardRunTest, OutputOntoTheConfigurationIsRefusedBeforeTheCount) {
  for (auto [first, second] :
       {std::pair{"SALUTRON.CFG", "A.ANS"}, {"A.BBS", "salutron.cfg"}, {"A.BBS", ".\\SALUTRON.CFG"}}) {
    SCOPED_TRACE(std::string(first) + " " + second);
    EXPECT_EQ(generate(first, second), 55);
    EXPECT_EQ(config(), kConfig);
    EXPECT_FALSE(host.exists("/bbs/A.BBS"));
  }
}

TEST_F(SharedBoardRunTest, ConfigurationThatIsNoFileFailsWithoutWaiting) {
  host.addFifo("/bbs/SALUTRON.CFG");
  EXPECT_EQ(generate(), 75);
  host.addDevice("/bbs/SALUTRON.CFG", std::string(100000, '\0'));
  EXPECT_EQ(generate(), 75);
  EXPECT_EQ(host.lockTries, 2);  // the lock at once, and no wait
  EXPECT_EQ(host.reads, 0);
}

TEST_F(SharedBoardRunTest, TemplateThatIsNoFileFails) {
  host.addFifo("/bbs/DISPLAY/SALUTRON.bbs");
  EXPECT_EQ(generate(), 75);
  host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "x\r\n");
  host.addDevice("/bbs/DISPLAY/SALUTRON.ans", std::string(100000, '\0'));
  EXPECT_EQ(generate(), 75);
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, "x\r\n");
  EXPECT_FALSE(host.exists("/bbs/A.ANS"));
}

TEST_F(SharedBoardRunTest, FailedDirectorySyncAfterTheRenameIsReported) {
  host.directorySyncRefusal = FileRefusal::deviceIo;
  EXPECT_EQ(generate(), 57);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");  // renamed, but it may not last
  EXPECT_FALSE(host.exists("/bbs/A.BBS"));
}

TEST_F(SharedBoardRunTest, FileThatCannotKeepItsAttributesIsRewrittenInPlace) {
  host.keepsAttributes = false;
  std::uint64_t id = host.node("/bbs/SALUTRON.CFG").id;
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").id, id);
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").mode, 0664u);
  EXPECT_FALSE(host.exists("/bbs/.SALUTRON.CFG.new"));
}

// A call that stalled under the lock until the file system gave the lock,
// or the configuration, to another call commits nothing: it fails with 70,
// shows no number, and leaves the other call's count as it is.
TEST_F(SharedBoardRunTest, CallThatLostItsLockOrConfigurationCommitsNothing) {
  const std::string others = "50\r\n11:29\r\nDISPLAY\\\r\n";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string after;
  } cases[] = {
      {"lock given away", [&] { host.lockGivenAway = true; }, kConfig},
      {"configuration replaced", [&] { host.replaceFile("/bbs/SALUTRON.CFG", others); }, others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.replaceFile("/bbs/SALUTRON.CFG", kConfig);
    host.lockGivenAway = false;
    host.beforeCommit = c.meanwhile;
    EXPECT_EQ(generate(), 70);
    EXPECT_EQ(config(), c.after);
    EXPECT_FALSE(host.exists("/bbs/A.BBS"));
    EXPECT_EQ(host.entriesIn("/bbs"), 3u);  // the configuration, the lock file and DISPLAY
  }
}

TEST_F(SharedBoardRunTest, ReplacementLeftByAKilledRunIsGoneAfterTheNextCall) {
  host.addFile("/bbs/.SALUTRON.CFG.new", "99\r\n");
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_FALSE(host.exists("/bbs/.SALUTRON.CFG.new"));
}

// Two spellings of the configuration side by side: every call reads, dates
// and rewrites the one it found, so the count goes on.
TEST_F(SharedBoardRunTest, OneConfigurationIsReadAndRewrittenWhateverElseIsBesideIt) {
  host.addFile("/bbs/SALUTRON.cfg", "100\r\n10:00\r\nELSEWHERE\\\r\n");
  for (const char* expected : {"8", "9", "10"}) {
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(config(), std::string(expected) + "\r\n11:30\r\nDISPLAY\\\r\n");
  }
  EXPECT_EQ(host.node("/bbs/SALUTRON.cfg").bytes, "100\r\n10:00\r\nELSEWHERE\\\r\n");
}

// The day by the date the last writer gave the file: a clock set back within
// a day (daylight saving's fall-back, a step of the time service, another
// node a few seconds behind) counts on; a new date restarts.
TEST_F(SharedBoardRunTest, ANewDayIsANewDateOfTheCallsOwnReading) {
  const struct {
    ClockReading time;
    CalendarDate date;
    const char* stored;
  } calls[] = {
      {{1, 50, 0, 0}, {2026, 11, 1}, "1"},  // the day's first: the file is from the day before
      {{1, 55, 0, 0}, {2026, 11, 1}, "2"}, {{1, 10, 0, 0}, {2026, 11, 1}, "3"},  // an hour back, the same date
      {{1, 9, 30, 0}, {2026, 11, 1}, "4"}, {{0, 5, 0, 0}, {2026, 11, 2}, "1"},
  };
  host.setModified("/bbs/SALUTRON.CFG", {2026, 10, 31});
  for (const auto& c : calls) {
    clock.set(c.time);
    clock.setDate(c.date);
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(config().substr(0, config().find('\r')), c.stored);
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").modified, c.date);
  }
  // A file dated in the future counts on, and is dated anew.
  host.setModified("/bbs/SALUTRON.CFG", {2026, 12, 1});
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config().substr(0, 2), "2\r");
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").modified, (CalendarDate{2026, 11, 2}));
}

// Two nodes whose clocks differ around midnight, or a clock stepped back
// just after it: the node behind counts on and leaves the new day's date in
// place, so the day is begun once.
TEST_F(SharedBoardRunTest, ANodeBehindNeverDatesTheFileBackADay) {
  const CalendarDate day1{2026, 11, 1}, day2{2026, 11, 2};
  const struct {
    ClockReading time;
    CalendarDate date;
    const char* stored;
  } calls[] = {
      {{0, 0, 10, 0}, day2, "1"},    // A begins the new day
      {{23, 59, 45, 0}, day1, "2"},  // B, 30 seconds behind
      {{0, 0, 20, 0}, day2, "3"},   {{23, 59, 55, 0}, day1, "4"},
      {{0, 0, 35, 0}, day2, "5"},   {{23, 55, 0, 0}, day1, "6"},  // A's clock stepped back ten minutes
      {{0, 1, 0, 0}, day2, "7"},
  };
  host.setModified("/bbs/SALUTRON.CFG", day1);
  for (const auto& c : calls) {
    clock.set(c.time);
    clock.setDate(c.date);
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(config().substr(0, config().find('\r')), c.stored);
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").modified, day2);
  }
}

// A member may not date the file he rewrites in place: the write dates it
// by the host's or file server's clock, and his day is that clock's, so a
// clock of his own on the next date does not begin the day at every call.
TEST_F(SharedBoardRunTest, AMembersDayIsThatOfTheClockThatDatesHisWrite) {
  host.keepsAttributes = false;
  host.addFile("/bbs/SALUTRON.CFG", kConfig, 0664);
  host.giveAway("/bbs/SALUTRON.CFG");
  host.today = {2026, 1, 15};
  host.setModified("/bbs/SALUTRON.CFG", host.today);
  clock.setDate({2026, 1, 16});  // his clock, a day ahead
  for (const char* expected : {"8", "9", "10"}) {
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(config().substr(0, config().find('\r')), expected);
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").modified, host.today);
  }
  host.today = {2026, 1, 16};  // the host's day comes
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config().substr(0, 2), "1\r");
}

// Half a second before midnight rounds to 00:00 but belongs to its own
// date; the first call after midnight restarts.
TEST_F(SharedBoardRunTest, TheLastHalfSecondOfADayBelongsToThatDay) {
  host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "@TIME@ @NUMBER@\r\n");
  clock.set({23, 59, 59, 50});
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, "12:00 am 8th\r\n");
  EXPECT_EQ(config(), "8\r\n00:00\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").modified, (CalendarDate{2026, 1, 15}));
  clock.set({0, 0, 10, 0});
  clock.setDate({2026, 1, 16});
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, "12:00 am 1st\r\n");
}

// The greeting and the stored time are of the moment the lock was had, not
// of the moment the wait for it began.
TEST_F(SharedBoardRunTest, GreetingAndStoredTimeComeOnceTheLockIsHad) {
  host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "@GREETING@ @TIME@\r\n");
  clock.set({11, 59, 55, 0});
  host.lockHeldElsewhereUntil = host.clock.now + 12'000;
  host.onLockTry = [&] {
    if (host.clock.now >= *host.lockHeldElsewhereUntil) clock.set({12, 0, 7, 0});
  };
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, "Good afternoon 12:00 pm\r\n");
  EXPECT_EQ(config(), "8\r\n12:00\r\nDISPLAY\\\r\n");
}

// A template another user keeps growing while the call reads it is read up
// to the size it had when opened: the call ends, its screen that size.
TEST_F(SharedBoardRunTest, AGrowingTemplateIsReadUpToItsSizeAtOpen) {
  std::string art;
  for (int line = 0; line < 100; ++line) art += "line @NUMBER@\r\n";
  host.addFile("/bbs/DISPLAY/SALUTRON.bbs", art);
  host.onRead = [&](const std::string& path) {
    std::string& bytes = const_cast<std::string&>(host.node(path).bytes);
    if (bytes.size() < (1u << 20)) bytes += "grown @NUMBER@\r\n";
  };
  EXPECT_EQ(generate(), 0);
  std::string expected;
  for (int line = 0; line < 100; ++line) expected += "line 8th\r\n";
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, expected);
}

// A name that cannot be an output fails before the number moves.
TEST_F(SharedBoardRunTest, MalformedOutputNameFailsBeforeTheCount) {
  std::string tooLong;
  for (int part = 0; part < 15; ++part) tooLong += "ABCDEFGH\\";
  for (const auto& names : {std::pair<std::string, std::string>{"ABCDEFGHI.BBS", "A.ANS"},
                            {"A.BBS", "A\x01.ANS"},
                            {"A.BBS", "X\\" + tooLong},
                            {"A.BBS", "A*.ANS"},
                            {"SCRN:" + tooLong, "A.ANS"}}) {
    SCOPED_TRACE(names.first + " " + names.second);
    EXPECT_EQ(failureOf([&] { runGenerate(OutputNames{Text(names.first), Text(names.second)}); }), 64);
    EXPECT_EQ(config(), kConfig);
    EXPECT_FALSE(host.exists("/bbs/A.BBS"));
  }
  EXPECT_EQ(host.lockTries, 0);
}

}  // namespace
}  // namespace salutron::testing
