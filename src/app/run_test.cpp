// Whole runs in-process: runProgram on a fake console, in-memory files and a
// clock that stands still, from the command line to the exit status.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "testing/console/fake_console.h"
#include "testing/platform/memory_host.h"
#include "testing/platform/fixed_clock.h"
#include "textfile/channels.h"

// Run options are written as designated initializers naming only what differs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace salutron {
namespace {

using testing::FakeConsole;

// Every line goes out with CR LF, so the expected screens spell both bytes.
const char kBanner[] = "SALUTRON v1.0 - welcome screens for your board's callers\r\n";
// The last caller was number 23, at 12:50; a call on the same day must therefore hand out 24.
const char kConfig[] = "23\r\n12:50\r\nC:\\BOARD\\DISPLAY\\\r\n";
const char kBbs[] = "@GREETING@, you are our @NUMBER@ caller today (@TIME@)\r\n";
const char kAns[] = "\x1b[1m@NUMBER@\x1b[0m\r\n";

// The address part of a report line: "1A2B:0042".
std::string locationIn(const std::string& output, const std::string& message) {
  // 31 is the length of " in module SALUTRON at address ", and 9 that of four digits, a colon and
  // four more. The result is empty when the message was not printed with an address, so callers
  // also use it to test that a report is there.
  auto at = output.find(message + " in module SALUTRON at address ");
  if (at == std::string::npos) return "";
  return output.substr(at + message.size() + 31, 9);
}

// The defaults describe an ordinary call with both handles redirected, so no key wait is due.
struct RunOptions {
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
  std::vector<std::string> arguments = {"welcome.bbs", "welcome.ans"};
  std::string keys;  // typed, or redirected standard input
};

// A board in /BOARD, the clock at 13:05 on the files' own day.
class WholeRunTest : public ::testing::Test {
 protected:
  WholeRunTest() {
    host.cwd = "/BOARD";
    host.addFile("/BOARD/SALUTRON.CFG", kConfig);
    host.addFile("/BOARD/DISPLAY/SALUTRON.BBS", kBbs);
    host.addFile("/BOARD/DISPLAY/SALUTRON.ANS", kAns);
  }

  // Each run gets a new console, so output() and the key counters speak of the latest run only,
  // while the files carry over from one run to the next. The channel check is made after failed
  // runs as well: endFailedRun has to close everything too.
  int run(const RunOptions& how = {}) {
    fake.emplace(how.stdinIsConsole, how.stdoutIsConsole, how.stdinIsConsole || how.stdoutIsConsole);
    fake->keys.feed(how.keys);
    int status = runProgram(readCommandLine(how.arguments));
    EXPECT_TRUE(channelTable().empty()) << "a channel was left open";
    return status;
  }

  // A file that is not there reads as "<missing>", which lets the tables expect absence and
  // contents in the same field.
  std::string file(const std::string& path) const { return host.exists(path) ? host.node(path).bytes : "<missing>"; }
  std::string output() const { return fake->output.out; }

  // Members are built in this order and destroyed in reverse: the files must exist before the
  // scope that puts them in use and outlive it. The same holds for the clock and its scope.
  MemoryFiles host;
  ScopedMemoryFiles useFiles{host};
  // 13:05 is what makes the greeting "Good afternoon", the clock text "1:05 pm" and the stored
  // time "13:05".
  FixedClock clock{{13, 5, 0, 0}};
  ScopedClock useClock{clock};
  // Empty until run() builds it, since the console depends on that run's options; output() must
  // not be called before.
  std::optional<FakeConsole> fake;
};

// The names are given in lower case but the files appear in upper case, as the command tail is
// upper-cased. After the banner the screen gets just the empty line that ends a generation.
TEST_F(WholeRunTest, CallAdvancesTheCounterAndWritesBothScreens) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file("/BOARD/SALUTRON.CFG"), "24\r\n13:05\r\nC:\\BOARD\\DISPLAY\\\r\n");
  EXPECT_EQ(file("/BOARD/WELCOME.BBS"), "Good afternoon, you are our 24th caller today (1:05 pm)\r\n");
  EXPECT_EQ(file("/BOARD/WELCOME.ANS"), "\x1b[1m24th\x1b[0m\r\n");
  EXPECT_EQ(output(), std::string(kBanner) + "\r\n");
}

// With the file dated before the clock's day the count starts over: the caller is 1 and not 24,
// and the ordinal follows as "1st".
TEST_F(WholeRunTest, ConfigurationWrittenOnAnEarlierDayRestartsTheCounter) {
  host.setModified("/BOARD/SALUTRON.CFG", {2026, 1, 14});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file("/BOARD/SALUTRON.CFG"), "1\r\n13:05\r\nC:\\BOARD\\DISPLAY\\\r\n");
  EXPECT_EQ(file("/BOARD/WELCOME.ANS"), "\x1b[1m1st\x1b[0m\r\n");
}

// The mode is settled before anything opens the configuration, so the number stays at 23.
TEST_F(WholeRunTest, UsageFailureTouchesNoFile) {
  EXPECT_EQ(run({.arguments = {"welcome.bbs"}}), 2);
  EXPECT_EQ(output(), std::string(kBanner) + "\a! PARAMETER ERROR !\r\n\r\nSALUTRON [output.bbs] [output.ans]\r\n");
  EXPECT_EQ(file("/BOARD/SALUTRON.CFG"), kConfig);
}

// A failure in each stage: the status, the report, and what the files hold.
struct StageFailure {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; what they
  // change must be reached through the argument.
  void (*prepare)(MemoryFiles&);
  std::vector<std::string> arguments;
  int status;
  const char* message;
  const char* config;  // the configuration afterwards
  const char* bbs;     // WELCOME.BBS afterwards
};

// What kConfig becomes once a call has been counted: a failure after that point leaves this
// behind, and the number is not given back.
const char kAdvanced[] = "24\r\n13:05\r\nC:\\BOARD\\DISPLAY\\\r\n";
const char kExpandedBbs[] = "Good afternoon, you are our 24th caller today (1:05 pm)\r\n";

// The config column shows on which side of the count a failure falls. A bad configuration or an
// output over a template is refused first and leaves the old bytes; a missing output directory or
// second template shows up during expansion, when 24 is already stored. In the last row the first
// screen is complete, because the templates are expanded one after the other.
const StageFailure kStageFailures[] = {
    {"ConfigurationEmpty",
     [](MemoryFiles& h) { h.addFile("/BOARD/SALUTRON.CFG", ""); },
     {"welcome.bbs", "welcome.ans"},
     62,
     "Input past end of file",
     "",
     "<missing>"},
    {"ConfigurationShort",
     [](MemoryFiles& h) { h.addFile("/BOARD/SALUTRON.CFG", "23\r\n"); },
     {"welcome.bbs", "welcome.ans"},
     62,
     "Input past end of file",
     "23\r\n",
     "<missing>"},
    {"NumberOverflows",
     [](MemoryFiles& h) { h.addFile("/BOARD/SALUTRON.CFG", "1E999\r\n12:50\r\nC:\\BOARD\\DISPLAY\\\r\n"); },
     {"welcome.bbs", "welcome.ans"},
     6,
     "Overflow",
     "1E999\r\n12:50\r\nC:\\BOARD\\DISPLAY\\\r\n",
     "<missing>"},
    {"OutputDirectoryMissing",
     [](MemoryFiles&) {},
     {"NOWHERE\\A.BBS", "welcome.ans"},
     76,
     "Path not found",
     kAdvanced,
     "<missing>"},
    {"OutputIsItsTemplate",
     [](MemoryFiles&) {},
     {"DISPLAY\\SALUTRON.BBS", "welcome.ans"},
     55,
     "File already open",
     kConfig,
     "<missing>"},  // found before the count
    {"SecondTemplateMissing",
     [](MemoryFiles& h) { h.openRefusals["/BOARD/DISPLAY/SALUTRON.ANS"] = FileRefusal::noSuchFile; },
     {"welcome.bbs", "welcome.ans"},
     53,
     "File not found",
     kAdvanced,
     kExpandedBbs},
};

TEST_F(WholeRunTest, AFailureInEachStageEndsTheRunWithItsReport) {
  for (const auto& c : kStageFailures) {
    SCOPED_TRACE(c.name);
    // Earlier rows have moved the number and written screens, so each row starts on a new board.
    // Assigning to the same object keeps the reference held by useFiles valid.
    host = MemoryFiles();
    host.cwd = "/BOARD";
    host.addFile("/BOARD/SALUTRON.CFG", kConfig);
    host.addFile("/BOARD/DISPLAY/SALUTRON.BBS", kBbs);
    host.addFile("/BOARD/DISPLAY/SALUTRON.ANS", kAns);
    // Comes last so that its files replace the standard ones.
    c.prepare(host);
    int status = run({.arguments = c.arguments});
    EXPECT_EQ(status, c.status);
    EXPECT_NE(locationIn(output(), c.message), "") << output();
    EXPECT_EQ(file("/BOARD/SALUTRON.CFG"), c.config);
    EXPECT_EQ(file("/BOARD/WELCOME.BBS"), c.bbs);
    // Redirected: no key wait.
    EXPECT_EQ(output().find("Hit any key"), std::string::npos);
  }
}

// A call must not create the configuration itself; only the set-up does.
TEST_F(WholeRunTest, MissingConfigurationFailsWith53AndWritesNothing) {
  host = MemoryFiles();
  host.cwd = "/BOARD";
  host.addDirectory("/BOARD");
  EXPECT_EQ(run(), 53);
  EXPECT_NE(locationIn(output(), "File not found"), "");
  EXPECT_FALSE(host.exists("/BOARD/SALUTRON.CFG"));
  EXPECT_FALSE(host.exists("/BOARD/WELCOME.BBS"));
}

TEST_F(WholeRunTest, OpeningAndReadingTheConfigurationReportDifferentLocations) {
  MemoryFiles empty;
  empty.cwd = "/BOARD";
  empty.addDirectory("/BOARD");
  std::string missing;
  {
    // Puts the empty board in use for this block only; the runs after it work on the fixture's
    // board again.
    ScopedMemoryFiles use(empty);
    EXPECT_EQ(run(), 53);
    missing = locationIn(output(), "File not found");
  }
  host.addFile("/BOARD/SALUTRON.CFG", "23\r\n");
  EXPECT_EQ(run(), 62);
  std::string shortFile = locationIn(output(), "Input past end of file");
  // An empty location means no report, and it would differ from a real one and pass the comparison
  // below, so both are checked first.
  ASSERT_NE(missing, "");
  ASSERT_NE(shortFile, "");
  EXPECT_NE(missing, shortFile);

  // The same call gives the same location on the next run.
  EXPECT_EQ(run(), 62);
  EXPECT_EQ(locationIn(output(), "Input past end of file"), shortFile);
}

TEST_F(WholeRunTest, MissingTemplateAndMissingOutputDirectoryReportDifferentLocations) {
  host.addFile("/BOARD/SALUTRON.CFG", "23\r\n12:50\r\nC:\\BOARD\\NONE\\\r\n");
  EXPECT_EQ(run(), 76);
  std::string atTemplate = locationIn(output(), "Path not found");
  // The first run rewrote the file with the directory NONE in it, so the good configuration is put
  // back; now the template can be found and the output is what fails.
  host.addFile("/BOARD/SALUTRON.CFG", kConfig);
  EXPECT_EQ(run({.arguments = {"NOWHERE\\A.BBS", "welcome.ans"}}), 76);
  std::string atOutput = locationIn(output(), "Path not found");
  ASSERT_NE(atTemplate, "");
  EXPECT_NE(atTemplate, atOutput);
}

// The pass breaks off on an over-long template line while its output holds a
// line; writing that line out at the close fails too. Both are reported, the
// second under the first's location, and the run ends with the first's status.
TEST_F(WholeRunTest, ASecondFailureWhileClosingIsReportedUnderTheFirstLocation) {
  host.addFile("/BOARD/DISPLAY/SALUTRON.BBS", std::string(kBbs) + std::string(40000, 'x'));
  // kAdvanced is an array, so sizeof counts its closing zero: 31 - 1 leaves room for exactly the
  // 30 bytes of the new configuration, and the first byte of a screen no longer fits.
  host.spaceLeft = sizeof kAdvanced - 1;  // only the new configuration fits
  host.addFile("/BOARD/WELCOME.BBS", "old");
  // The status belongs to the over-long line; the disk failure met while closing is reported but
  // does not replace it.
  EXPECT_EQ(run(), 5);
  std::string first = locationIn(output(), "Illegal function call");
  std::string second = locationIn(output(), "Disk full");
  ASSERT_NE(first, "") << output();
  EXPECT_EQ(second, first) << output();
  EXPECT_LT(output().find("Illegal function call"), output().find("Disk full"));
  EXPECT_EQ(output().find("Hit any key"), std::string::npos);
}

TEST_F(WholeRunTest, AtTheConsoleAFailedRunWaitsForOneKey) {
  host = MemoryFiles();
  host.cwd = "/BOARD";
  host.addDirectory("/BOARD");
  EXPECT_EQ(run({.stdinIsConsole = true, .stdoutIsConsole = true, .keys = "k"}), 53);
  EXPECT_NE(output().find("\r\nHit any key to return to system\r\n"), std::string::npos) << output();
  // One wait for the whole run, and the key reading that was begun for it is ended again.
  EXPECT_EQ(fake->keys.pauses, 1);
  EXPECT_EQ(fake->keys.begun, fake->keys.ended);
}

// Both handles must be at the console: with either one redirected, a script would hang on a key
// nobody types.
TEST_F(WholeRunTest, WithOnlyOneHandleAtTheConsoleThereIsNoKeyWait) {
  host = MemoryFiles();
  host.cwd = "/BOARD";
  host.addDirectory("/BOARD");
  EXPECT_EQ(run({.stdinIsConsole = false, .stdoutIsConsole = true}), 53);
  EXPECT_EQ(fake->keys.pauses, 0);
  EXPECT_EQ(run({.stdinIsConsole = true, .stdoutIsConsole = false}), 53);
  EXPECT_EQ(fake->keys.pauses, 0);
}

// --- set-up ---------------------------------------------------------------

struct SetupCase {
  const char* name;
  const char* answers;  // redirected standard input
  int status;
  const char* config;  // afterwards
};

// A path without a closing backslash gets one, and one of blanks only becomes a lone backslash. An
// unquoted 1,000 is refused and asked again, while the quoted one is kept whole without its
// quotes. Input that ends early or a break leaves the old file as it was.
const SetupCase kSetups[] = {
    {"ThreeAnswers", "5\r\n10:00\r\nC:\\X\r\n", 0, "5\r\n10:00\r\nC:\\X\\\r\n"},
    {"EmptyPathBecomesBackslash", "5\r\n10:00\r\n   \r\n", 0, "5\r\n10:00\r\n\\\r\n"},
    {"CommaAskedAgain", "1,000\r\n\"1,000\"\r\n9:30\r\nD\\\r\n", 0, "1,000\r\n9:30\r\nD\\\r\n"},
    {"InputEndsEarly", "5\r\n10:00\r\n", 62, kConfig},
    {"BreakByte", "5\r\n1\x03", 130, kConfig},
};

TEST_F(WholeRunTest, SetUpWritesTheConfigurationOrLeavesItAsItWas) {
  for (const auto& c : kSetups) {
    SCOPED_TRACE(c.name);
    // Successful rows replace the configuration, so it is put back for the rows that expect it
    // unchanged.
    host.addFile("/BOARD/SALUTRON.CFG", kConfig);
    EXPECT_EQ(run({.arguments = {"/init"}, .keys = c.answers}), c.status);
    EXPECT_EQ(file("/BOARD/SALUTRON.CFG"), c.config);
  }
}

// A break ends the run through the same path as a failure, but its report is the word alone, with
// no location.
TEST_F(WholeRunTest, BreakPrintsOnlyItsWord) {
  EXPECT_EQ(run({.arguments = {"/INIT"}, .keys = "5\r\n1\x03"}), 130);
  EXPECT_NE(output().find("*Break*"), std::string::npos);
  EXPECT_EQ(output().find(" at address "), std::string::npos);
}

TEST_F(WholeRunTest, EachSetUpQuestionThatFailsHasItsOwnLocation) {
  std::vector<std::string> locations;
  // None, one or two answers make the input end at the first, second or third question in turn.
  for (const char* answers : {"", "5\r\n", "5\r\n10:00\r\n"}) {
    EXPECT_EQ(run({.arguments = {"/INIT"}, .keys = answers}), 62);
    locations.push_back(locationIn(output(), "Input past end of file"));
  }
  EXPECT_NE(locations[0], locations[1]);
  EXPECT_NE(locations[1], locations[2]);
  EXPECT_NE(locations[0], locations[2]);
}

}  // namespace
}  // namespace salutron
