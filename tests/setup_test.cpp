// salutron /INIT with its answers from redirected input: what it shows and
// the configuration file it writes.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/e2e/board_fixture.h"

namespace salutron::testing {
namespace {

// Runs the program with /INIT in a scratch directory, feeds it a number, a time and a template
// path, and checks the exit status, what was shown or warned, and the files left behind. Files
// that a test needs are put in the directory before the run, and the same directory is read back
// afterwards. Table-driven tests cover accepted answers and warnings; separate tests cover
// replacing an old configuration and failures that must leave it untouched. One test goes a step
// further: it makes a call after the set-up and holds the warnings to that call's real outcome.
const std::string kRedo = "\r\nRedo from start\r\n";

// One dialogue: the bytes fed in, and the bytes expected on the screen and on disk. Screen and
// file are kept apart because they differ: an answer is echoed as typed, blanks and quotes
// included, but stored trimmed, unquoted and, for the path, with a closing backslash.
struct SetupCase {
  const char* name;
  std::string input;
  std::string out;   // after the banner
  std::string file;  // SALUTRON.CFG as written
};

// The closing backslash is added only where none stands, so an empty or blank path is stored as a
// lone backslash, and /home/bbs/display gets one in spite of its forward slashes. A refused answer
// repeats its own question and not the whole dialogue: 1,000 without quotes and "a" b with text
// after the closing quote both come back to the number. In LineFeedsIgnored the line feed after 5
// is dropped, and the last answer is ended by a carriage return alone.
std::vector<SetupCase> setupCases() {
  return {
      {"PathGetsBackslash", "42\r\n09:30\r\nC:\\BOARD\\DISPLAY\r\n",
       kAskNumber + "42\r\n" + kAskTime + "09:30\r\n" + kAskPath + "C:\\BOARD\\DISPLAY\r\n",
       "42\r\n09:30\r\nC:\\BOARD\\DISPLAY\\\r\n"},
      {"PathWithBackslashKept", "1\r\n00:00\r\nC:\\BOARD\\\r\n",
       kAskNumber + "1\r\n" + kAskTime + "00:00\r\n" + kAskPath + "C:\\BOARD\\\r\n", "1\r\n00:00\r\nC:\\BOARD\\\r\n"},
      {"EmptyPath", "1\r\n00:00\r\n\r\n", kAskNumber + "1\r\n" + kAskTime + "00:00\r\n" + kAskPath + "\r\n",
       "1\r\n00:00\r\n\\\r\n"},
      {"BlankPath", "1\r\n00:00\r\n   \r\n", kAskNumber + "1\r\n" + kAskTime + "00:00\r\n" + kAskPath + "   \r\n",
       "1\r\n00:00\r\n\\\r\n"},
      {"BlanksTrimmedUnlessQuoted", "  7  \r\n\"  9:30 \"\r\n/home/bbs/display\r\n",
       kAskNumber + "  7  \r\n" + kAskTime + "\"  9:30 \"\r\n" + kAskPath + "/home/bbs/display\r\n",
       "7\r\n  9:30 \r\n/home/bbs/display\\\r\n"},
      {"QuotedComma", "\"1,000\"\r\n12:00\r\nD\r\n",
       kAskNumber + "\"1,000\"\r\n" + kAskTime + "12:00\r\n" + kAskPath + "D\r\n", "1,000\r\n12:00\r\nD\\\r\n"},
      {"RefusedThenAccepted", "1,000\r\n\"a\" b\r\n42\r\n09:30\r\nP\\\r\n",
       kAskNumber + "1,000\r\n" + kRedo + kAskNumber + "\"a\" b\r\n" + kRedo + kAskNumber + "42\r\n" + kAskTime +
           "09:30\r\n" + kAskPath + "P\\\r\n",
       "42\r\n09:30\r\nP\\\r\n"},
      {"LineFeedsIgnored", "5\n\r\n10:00\r\nX\r", kAskNumber + "5\r\n" + kAskTime + "10:00\r\n" + kAskPath + "X\r\n",
       "5\r\n10:00\r\nX\\\r\n"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SetupCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

class SetupTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupTest, ShowsTheDialogueAndWritesTheFile) {
  const SetupCase& c = GetParam();
  ScratchDirectory dir;
  RunResult run = runSalutron({.args = {"/INIT"}, .input = c.input, .directory = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + c.out);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), c.file);
  // An exact list also proves that no temporary file stays behind. The lock file does stay after a
  // set-up that worked.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"SALUTRON.CFG", "SALUTRON.LCK"}));
}

// The names become part of the test names, so GoogleTest needs them unique and made of letters and
// digits, without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Answers, SetupTest, ::testing::ValuesIn(setupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The old file is longer than the new one and has a fourth line, so any leftover of it would show
// in the comparison.
TEST(SetupReplaceTest, SecondSetupReplacesTheWholeFile) {
  ScratchDirectory dir;
  dir.write("SALUTRON.CFG", "917\r\n23:59\r\nC:\\OLD\\\r\nextra line kept by nobody\r\n");
  RunResult run = runSalutron({.args = {"/init"}, .input = "3\r\n08:00\r\nC:\\NEW\r\n", .directory = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "3\r\n08:00\r\nC:\\NEW\\\r\n");
}

TEST(SetupReplaceTest, LowerCaseFileOfTheSameNameIsReplaced) {
  ScratchDirectory dir;
  dir.write("salutron.cfg", "917\r\n23:59\r\nC:\\OLD\\\r\n");
  RunResult run = runSalutron({.args = {"/init"}, .input = "3\r\n08:00\r\nC:\\NEW\r\n", .directory = dir.path()});
  EXPECT_EQ(run.status, 0);
  // The new settings go in under the name already there, and no second SALUTRON.CFG appears beside
  // it. Upper case sorts before lower case in this list.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"SALUTRON.LCK", "salutron.cfg"}));
  EXPECT_EQ(dir.read("salutron.cfg"), "3\r\n08:00\r\nC:\\NEW\\\r\n");
}

TEST(SetupFailureTest, EndOfInputBeforeTheThirdAnswerChangesNothing) {
  ScratchDirectory dir;
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old);
  // The third answer breaks off with no carriage return, so it does not count as an answer, and
  // its partial text is not echoed either.
  RunResult run = runSalutron({.args = {"/INIT"}, .input = "3\r\n08:00\r\nC:\\NE", .directory = dir.path()});
  EXPECT_EQ(run.status, 62);
  EXPECT_EQ(maskAddresses(run.out), kBanner + kAskNumber + "3\r\n" + kAskTime + "08:00\r\n" + kAskPath +
                                        "\r\nInput past end of file in module SALUTRON at address ####:####\r\n");
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  // No lock file here, unlike after a finished set-up: running out of answers ends the run before
  // the directory is touched.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

TEST(SetupFailureTest, FullDiskLeavesTheOldFileAsItWas) {
  ScratchDirectory dir;
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old);
  // Bits unlike the usual defaults, so that a file made anew in place of the old one would be
  // noticed below.
  chmod(dir.file("SALUTRON.CFG").c_str(), 0640);
  // A long path answer makes the new file larger than the limit allows.
  std::string path(200, 'P');
  // The new file would take 213 bytes: 3 for the number line, 7 for the time line, and 200 + 1 + 2
  // for the path, its backslash and CR LF. The limit of 100 stops it, while the old file of 21
  // bytes would fit.
  RunResult run = runSalutron(
      {.args = {"/INIT"}, .input = "3\r\n08:00\r\n" + path + "\r\n", .directory = dir.path(), .fileSizeLimit = 100});
  EXPECT_EQ(run.status, 61);
  EXPECT_NE(maskAddresses(run.out).find("\r\nDisk full in module SALUTRON at address ####:####\r\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  EXPECT_EQ(dir.mode("SALUTRON.CFG"), 0640u);
  // The lock file is there because this failure comes after all three answers, when writing has
  // begun; the unfinished new file is not.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"SALUTRON.CFG", "SALUTRON.LCK"}));
}

TEST(SetupFailureTest, DirectoryWithoutRoomForANewFileLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (access(SALUTRON_BINARY, X_OK) != 0) GTEST_SKIP() << "binary not reachable";
  ScratchDirectory dir;
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old);
  // The old file itself is writable by everyone, so only the directory stands in the way. The test
  // thus shows that the program fails rather than writing over the old file in place.
  chmod(dir.file("SALUTRON.CFG").c_str(), 0666);
  chmod(dir.path().c_str(), 0755);  // nobody may enter but not create
  RunResult run =
      runSalutron({.args = {"/INIT"}, .input = "3\r\n08:00\r\nX\r\n", .directory = dir.path(), .asNobody = true});
  // 126 and 127 are the customary statuses for a command that could not be run or found, so they
  // say nothing about the set-up itself.
  if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the binary cannot be run as nobody here";
  EXPECT_EQ(run.status, 75);
  EXPECT_NE(maskAddresses(run.out).find("\r\nPath/File access error in module SALUTRON at address ####:####\r\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  EXPECT_EQ(dir.mode("SALUTRON.CFG"), 0666u);
  // The lock file is missing too, since nobody may create any file in this directory.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// Templates whose one line a call reads whole but whose tokens make it too
// long at some hours of the day: SALUTRON.bbs with "Good afternoon" (12:00
// to 16:59), SALUTRON.ans with every greeting and clock text but "Good
// evening" with a clock text of seven bytes ("7:00 pm", 17:00 to 21:59).
void writeGrowingTemplates(ScratchDirectory& dir) {
  mkdir(dir.file("GROWS").c_str(), 0755);
  // The line is 32765 bytes as stored, its CR LF not counted. Replacing the 10 bytes of the token
  // by the 14 of "Good afternoon" gives 32769, which is too long; the 12 of "Good evening" give
  // exactly 32767, which still passes.
  dir.write("GROWS/SALUTRON.bbs", "@GREETING@" + std::string(32765 - 10, 'x') + "\r\n");
  // The two tokens take 16 of 32764 bytes. "7:00 pm" and "Good evening" put 19 in their place,
  // giving exactly 32767; from 22:00 the clock text has 8 bytes and the line reaches 32768, one
  // too many.
  dir.write("GROWS/SALUTRON.ans", "@TIME@@GREETING@" + std::string(32764 - 16, 'x') + "\r\n");
}

// The answers are stored as given; what the next call would fail on or show
// wrongly is told on standard error, one line each ("DIR" the board).
TEST(SetupWarningTest, StoredAnswersAreJudgedForTheNextCall) {
  struct Case {
    const char* name;
    std::string number;
    std::string path;
    // Expected lines in the order they are written, without the leading "salutron: warning: ". An
    // empty list demands an empty standard error.
    std::vector<std::string> warnings;
  };
  // Whether the failing call would already have used up a number. A bad name in the configuration
  // is met before the caller is counted, a missing directory or template only afterwards.
  const std::string spent = " after counting the caller";
  const std::string unspent = " without counting the caller";
  const Case cases[] = {
      {"all well", "0", "GOOD", {}},
      {"a negative number",
       "-5",
       "GOOD",
       {"the starting number \"-5\" is below 0: the next caller would be the -4th (answer with the last caller's "
        "number, such as 0)"}},
      {"a fraction",
       "12.7",
       "GOOD",
       {"the starting number \"12.7\" is not a whole number: the next caller would be the 13.7th (answer with the "
        "last caller's number, such as 0)"}},
      {"no number",
       "many",
       "GOOD",
       {"the starting number \"many\" is not all a number: a call reads it as 0, so the next caller would be the 1st "
        "(answer with the last caller's number, such as 0)"}},
      {"no such directory",
       "0",
       "NOWHERE",
       {"DIR/NOWHERE: a directory on the way does not exist; a call would fail with 76 Path not found" + spent}},
      {"a plus in the name",
       "0",
       "A+B",
       {"line 3 of SALUTRON.CFG, A+B\\: the character '+' is not allowed in a name; a call would fail with 64 Bad "
        "file name" +
        unspent}},
      {"two dots in the name",
       "0",
       "A..B",
       {"line 3 of SALUTRON.CFG, A..B\\: A..B holds more than one dot; a call would fail with 64 Bad file name" +
        unspent}},
      {"no templates",
       "0",
       "EMPTY",
       {"DIR/EMPTY/SALUTRON.BBS: No such file or directory; a call would fail with 53 File not found" + spent,
        "DIR/EMPTY/SALUTRON.ANS: No such file or directory; a call would fail with 53 File not found" + spent}},
      {"lines that grow past 32767 bytes at some hours",
       "0",
       "GROWS",
       {"DIR/GROWS/SALUTRON.bbs: a line grows past 32767 bytes once its tokens are replaced (shorten it); a call "
        "from 12:00 to 16:59 would fail with 5 Illegal function call" +
            spent,
        "DIR/GROWS/SALUTRON.ans: a line grows past 32767 bytes once its tokens are replaced (shorten it); a call "
        "from 00:00 to 16:59 or from 22:00 to 23:59 would fail with 5 Illegal function call" +
            spent}},
      {"lines in LF alone, a directory for a template",
       "7",
       "ODD",
       {"DIR/ODD/SALUTRON.bbs: its lines end in LF alone, so a call reads it as one line (convert it to CR LF: "
        "sed -i 's/\\r\\?$/\\r/' FILE)",
        "DIR/ODD/SALUTRON.ans: Is a directory; a call would fail with 75 Path/File access error" + spent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // mkdir makes one level at a time, so ODD must come before ODD/SALUTRON.ans, the directory
    // that sits where a template belongs.
    for (const char* directory : {"GOOD", "EMPTY", "ODD", "ODD/SALUTRON.ans"}) mkdir(dir.file(directory).c_str(), 0755);
    dir.write("GOOD/SALUTRON.bbs", "@NUMBER@\r\n");
    dir.write("GOOD/SALUTRON.ans", "@NUMBER@\r\n");
    dir.write("ODD/SALUTRON.bbs", "@NUMBER@\nsecond line\n");
    writeGrowingTemplates(dir);
    RunResult run = runSalutron(
        {.args = {"/INIT"}, .input = c.number + "\r\n08:00\r\n" + c.path + "\r\n", .directory = dir.path()});
    EXPECT_EQ(run.status, 0);
    // Even answers that a call would fail on are stored as given and end with status 0; only the
    // warnings tell them apart.
    EXPECT_EQ(dir.read("SALUTRON.CFG"), c.number + "\r\n08:00\r\n" + c.path + "\\\r\n");
    std::string expected;
    // Taken by value, because the line is edited below while the table of cases is const.
    for (std::string line : c.warnings) {
      for (std::size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, dir.path());
      expected += "salutron: warning: " + line + "\n";
    }
    EXPECT_EQ(run.err, expected);
  }
}

// The status that the first warning naming a failure at `hour` foretells,
// 0 when none does: "a call from 12:00 to 16:59 would fail with 5" names
// those hours, "a call would fail with 5" every hour.
int foretoldStatus(const std::string& warnings, int hour) {
  const std::string fails = " would fail with ";
  std::istringstream lines(warnings);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(fails);
    // Warnings that name no failure, such as those on the starting number, are passed over.
    if (at == std::string::npos) continue;
    bool atThatHour = true;
    // Without stated hours a failure holds all day, so the flag starts out true. Once hours are
    // stated, one of the ranges must contain the hour. For "a call from 00:00 to 16:59 or from
    // 22:00 to 23:59 would fail with 5", hour 9 matches the first range and hour 19 matches
    // neither, so the search goes on to the next warning.
    if (std::size_t hours = line.rfind("a call from ", at); hours != std::string::npos) {
      atThatHour = false;
      for (std::size_t from = line.find("from ", hours); from < at; from = line.find("from ", from + 1)) {
        int first = 0;
        int last = 0;
        if (std::sscanf(line.c_str() + from, "from %d:00 to %d:59", &first, &last) == 2 && first <= hour &&
            hour <= last)
          atThatHour = true;
      }
    }
    // atoi stops at the first character that is no digit, so "53 File not found" gives 53.
    if (atThatHour) return std::atoi(line.c_str() + at + fails.size());
  }
  // 0 is also the status of a call that succeeds, so the caller can compare the result directly.
  return 0;
}

// What /INIT foretells is what the next call does. For each answer, the
// status a warning names for the call's hour is the next call's status, and
// a warning that names no failure names the next caller as that call shows
// him; an answer warned of nothing (a whole number above all) makes a call
// that succeeds.
TEST(SetupWarningTest, EveryForecastIsTheNextCallsOutcome) {
  struct Case {
    std::string number;
    std::string path;
    // Whether the set-up writes any warning, whatever the hour of the call. GROWS at 19 is
    // therefore still true, although no failure is foretold for that hour and the call must
    // succeed.
    bool warned;
    int callHour = 9;
  };
  const Case cases[] = {
      {"5.5%", "GOOD", true},
      {"1E400", "GOOD", true},
      {"40000%", "GOOD", true},
      {"99999999999999999999", "GOOD", true},
      {"9e15", "GOOD", false},
      {"10.0", "GOOD", false},
      {"0", "GOOD", false},
      {"-5", "GOOD", true},
      {"12.7", "GOOD", true},
      {"12abc", "GOOD", true},
      {"0", "E:\\X", true},
      {"0", "A+B", true},
      {"0", "NOWHERE", true},
      {"0", "EMPTY", true},
      {"0", "GOOD\\SALUTRON.bbs", true},  // a file where a directory should be
      {"0", "LONG", true},                // a line over 32,767 bytes
      {"0", "ODD", true},                 // a directory where a template should be
      // Lines that grow past 32,767 bytes at some hours (writeGrowingTemplates):
      {"0", "GROWS", true},      // SALUTRON.ans in the morning
      {"0", "GROWS", true, 14},  // SALUTRON.bbs in the afternoon
      {"0", "GROWS", true, 19},  // neither in the evening
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + " " + c.path + " at " + std::to_string(c.callHour));
    ScratchDirectory dir;
    for (const char* directory : {"GOOD", "EMPTY", "LONG", "ODD", "ODD/SALUTRON.bbs"})
      mkdir(dir.file(directory).c_str(), 0755);
    writeGrowingTemplates(dir);
    dir.write("GOOD/SALUTRON.bbs", "@NUMBER@\r\n");
    dir.write("GOOD/SALUTRON.ans", "@NUMBER@\r\n");
    dir.write("LONG/SALUTRON.bbs", "@NUMBER@\r\n" + std::string(40000, 'x') + "\r\n");
    dir.write("LONG/SALUTRON.ans", "@NUMBER@\r\n");
    dir.write("ODD/SALUTRON.ans", "@NUMBER@\r\n");
    // Both runs get a set clock, since the greeting and the time put into the templates depend on
    // the hour. The set-up stays at 08:00 while the call moves, so its warnings must hold for
    // hours other than its own.
    RunResult setup = runSalutron({.args = {"/INIT"},
                                   .input = c.number + "\r\n08:00\r\n" + c.path + "\r\n",
                                   .directory = dir.path(),
                                   .fakeTime = kCallDay + " 08:00:00"});
    // Without a finished set-up the call below would prove nothing, so this ends the test instead
    // of going on.
    ASSERT_EQ(setup.status, 0);
    EXPECT_EQ(!setup.err.empty(), c.warned) << setup.err;
    char hour[16];
    std::snprintf(hour, sizeof hour, " %02d:00:00", c.callHour);
    RunResult call = runSalutron({.args = {"welcome.bbs", "welcome.ans"},
                                  .closedInput = true,
                                  .directory = dir.path(),
                                  .fakeTime = kCallDay + hour});
    const std::string caller = "the next caller would be the ";
    EXPECT_EQ(call.status, foretoldStatus(setup.err, c.callHour)) << setup.err << call.err;
    // Cuts the ordinal out of the warning: "the next caller would be the -4th (answer with" leaves
    // "-4th". The template in GOOD holds nothing but the number, so the call's output must be that
    // ordinal and CR LF.
    if (std::size_t at = setup.err.find(caller); at != std::string::npos) {
      std::string shown = setup.err.substr(at + caller.size());
      shown = shown.substr(0, shown.find_first_of(" ,\n"));
      EXPECT_EQ(dir.read("WELCOME.BBS"), shown + "\r\n") << setup.err;
    }
  }
}

// Redirected answers that run out: the line on standard error says what
// they lacked, as far as the answers read tell.
TEST(SetupFailureTest, AnswersThatRunOutSayWhatTheyLacked) {
  const std::string ended = "salutron: standard input: ended before the answer asked for (";
  // In the first case the line feeds are dropped, so everything runs together into one answer that
  // never ends. In the second 1,5 is refused, 08:00 is taken as the retry for the number and X as
  // the time, which leaves nothing for the path. In the third two answers are complete and the
  // third is simply absent.
  const std::pair<std::string, std::string> cases[] = {
      {"5\n08:00\nX\n", "answers end in CR LF; a line feed alone ends none)"},
      {"1,5\r\n08:00\r\nX\r\n",
       "an answer was refused with Redo from start, and the next line was its retry: an answer holding a comma "
       "belongs in double quotes)"},
      {"5\r\n08:00\r\n", "the set-up reads three answers, one a line)"},
  };
  for (const auto& [input, reason] : cases) {
    SCOPED_TRACE(input);
    ScratchDirectory dir;
    RunResult run = runSalutron({.args = {"/INIT"}, .input = input, .directory = dir.path()});
    EXPECT_EQ(run.status, 62);
    EXPECT_EQ(run.err, ended + reason + "\n");
    // The directory started out empty, so a set-up that lacks an answer must not create a
    // configuration at all.
    EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
  }
}

}  // namespace
}  // namespace salutron::testing
