// Standard output and error as a script meets them: a refused write fails
// the run, --help and --version answer as on any Linux tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "testing/e2e/board_fixture.h"

namespace salutron::testing {
namespace {

const std::string kConfig = "23\r\n12:50\r\nDISPLAY\\\r\n";

struct RefusedOutput {
  const char* name;
  RunOptions options;
  int status;
  const char* reason;  // strerror of the refused write
};

// /dev/full, and a pipe whose reader went away (SIGPIPE is ignored for the
// run): the first refused write ends the run, whether the bytes went to a
// file or to the screen device, and the counter that was rewritten before
// stays rewritten.
TEST(StandardStreamsTest, RefusedWriteToStandardOutputFailsTheRun) {
  std::string screen;
  while (screen.size() < 300000) screen += "a row of the screen @NUMBER@\r\n";
  const RefusedOutput cases[] = {
      {"full", {.outputPath = "/dev/full"}, 61, "No space left on device"},
      {"closed pipe", {.outputClosed = true}, 57, "Broken pipe"},
  };
  for (const auto& c : cases) {
    for (const char* first : {"welcome.bbs", "scrn:"}) {
      SCOPED_TRACE(std::string(c.name) + " " + first);
      Board board(kConfig, screen, "@NUMBER@\r\n");
      RunOptions options = c.options;
      options.args = {first, "welcome.ans"};
      options.closedInput = true;
      options.directory = board.dir.path();
      options.fakeTime = kCallDay + " 13:05:00";
      RunResult run = runSalutron(options);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(board.dir.read("SALUTRON.CFG").substr(0, 4), "24\r\n");
      EXPECT_NE(run.err.find(std::string("standard output: ") + c.reason), std::string::npos) << run.err;
    }
  }
}

// A failure's report on standard output stays as it is; standard error says
// what and where in the host's terms, and what to do about it.
TEST(StandardStreamsTest, FailureLineOnStandardErrorNamesTheHostPath) {
  struct Case {
    const char* name;
    std::function<void(Board&)> spoil;
    std::vector<std::string> args;
    int status;
    std::string err;  // with DIR for the board's directory
  };
  const std::string longLines(40000, 'x');
  std::string lineFeedLines;
  while (lineFeedLines.size() < 40000) lineFeedLines += "a short line\n";
  const Case cases[] = {
      {"no configuration",
       [](Board& b) { std::remove(b.dir.file("SALUTRON.CFG").c_str()); },
       {},
       53,
       "DIR/SALUTRON.CFG: No such file or directory (this is not a board's directory: run salutron in the board's, "
       "or salutron /INIT to make a new board here)"},
      {"line 3 without its backslash",
       [](Board& b) { b.writeConfiguration("23\r\n12:50\r\nDISPLAY\r\n"); },
       {},
       64,
       "DIR/SALUTRON.CFG line 3: DISPLAY: the template directory must end in a backslash, as salutron /INIT writes "
       "it: DISPLAY\\ (it names the directory of SALUTRON.bbs and SALUTRON.ans: mend it, or run salutron /INIT)"},
      {"a template that is a directory",
       [](Board& b) {
         std::remove(b.dir.file("DISPLAY/SALUTRON.bbs").c_str());
         mkdir(b.dir.file("DISPLAY/SALUTRON.bbs").c_str(), 0755);
       },
       {},
       75,
       "DIR/DISPLAY/SALUTRON.bbs: Is a directory"},
      {"a CR LF line too long",
       [&](Board& b) { b.dir.write("DISPLAY/SALUTRON.bbs", longLines + "\r\n"); },
       {},
       5,
       "DIR/DISPLAY/SALUTRON.bbs: a line longer than 32767 bytes"},
      {"a line grown too long",
       [](Board& b) { b.dir.write("DISPLAY/SALUTRON.bbs", std::string(32754, 'x') + "@GREETING@\r\n"); },
       {},
       5,
       "DIR/DISPLAY/SALUTRON.bbs: a line grows past 32767 bytes once its tokens are replaced (shorten it)"},
      {"no template directory",
       [](Board& b) { b.writeConfiguration("23\r\n12:50\r\nART\\\r\n"); },
       {},
       76,
       "DIR/ART: a directory on the way does not exist (line 3 of SALUTRON.CFG names the template directory; an "
       "output's must exist too)"},
      {"long name",
       [](Board&) {},
       {"welcome-node1.bbs", "w.ans"},
       64,
       "WELCOME-NODE1.BBS: 13 characters before the dot (names are eight and three)"},
      {"lines ending in LF",
       [&](Board& b) { b.dir.write("DISPLAY/SALUTRON.bbs", lineFeedLines); },
       {},
       5,
       "DIR/DISPLAY/SALUTRON.bbs: a line longer than 32767 bytes (its lines end in LF alone, so it reads as one "
       "line: convert it to CR LF with sed -i 's/\\r\\?$/\\r/' FILE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
    c.spoil(board);
    RunResult run = c.args.empty() ? board.call("13:05:00") : board.call("13:05:00", c.args);
    EXPECT_EQ(run.status, c.status);
    std::string expected = "salutron: " + c.err + "\n";
    for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, board.dir.path());
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(maskAddresses(run.out).find(kBanner + std::string("\r\n")), 0u);
  }
}

// Every line on standard error names the file or device it is about (the
// line of SALUTRON.CFG where it is one of those), says the cause in plain
// words, and names no cure that does not apply.
TEST(StandardStreamsTest, FailureLineNamesItsFileAndNoWrongCure) {
  struct Case {
    const char* name;
    std::function<void(Board&)> spoil;
    RunOptions options;  // args, and who runs it how; the board and the time are filled in
    int status;
    std::vector<std::string> named;     // each in the line ("DIR" the board's directory)
    std::vector<std::string> notNamed;  // none in it
    bool asRoot = false;                // needs root to run as another user
  };
  const std::string bare = "(status ";  // a failure told by its message alone
  auto configured = [](const std::string& config) { return [config](Board& b) { b.writeConfiguration(config); }; };
  auto nothing = [](Board&) {};
  // A board the running user keeps, and others may only read.
  auto readable = [](Board& b) {
    chmod(b.dir.path().c_str(), 0755);
    chmod(b.dir.file("SALUTRON.CFG").c_str(), 0644);
  };
  std::string bigScreen(5000, 'y');
  const Case cases[] = {
      {"a type mark that does not fit",
       configured("5.5%\r\n12:50\r\nDISPLAY\\\r\n"),
       {},
       13,
       {"DIR/SALUTRON.CFG line 1: 5.5%", "type mark %"},
       {bare}},
      {"a number beyond the range",
       configured("1E400\r\n12:50\r\nDISPLAY\\\r\n"),
       {},
       6,
       {"DIR/SALUTRON.CFG line 1: 1E400", "largest number"},
       {bare}},
      {"a template directory too long to join",
       configured("1\r\n12:50\r\n" + std::string(32760, 'D') + "\\\r\n"),
       {},
       5,
       {"DIR/SALUTRON.CFG line 3: DDDD", "(32761 bytes)"},
       {bare}},
      {"line 3 without its backslash",
       configured("1\r\n12:50\r\nDISPLAY\r\n"),
       {},
       64,
       {"DIR/SALUTRON.CFG line 3: DISPLAY:", "must end in a backslash"},
       {"characters before the dot"}},
      {"the keyboard as an output", nothing, {.args = {"welcome.bbs", "KYBD:"}}, 54, {"KYBD:", "keyboard"}, {bare}},
      {"a pipe device as an output", nothing, {.args = {"PIPE:", "welcome.ans"}}, 68, {"PIPE:", "pipe device"}, {bare}},
      {"an over-long device name",
       nothing,
       {.args = {"SCRN:" + std::string(200, 'x'), "welcome.ans"}},
       64,
       {"SCRN:XXXX", "at most 129 characters"},
       {bare}},
      {"a template line over 32,767 bytes",
       [](Board& b) { b.dir.write("DISPLAY/SALUTRON.bbs", std::string(40000, 'x') + "\r\n"); },
       {},
       5,
       {"DIR/DISPLAY/SALUTRON.bbs", "longer than 32767 bytes"},
       {bare, "LF alone"}},
      {"a template directory that is a file",
       configured("1\r\n12:50\r\nDISPLAY\\SALUTRON.bbs\\\r\n"),
       {},
       76,
       {"DIR/DISPLAY/SALUTRON.bbs: not a directory"},
       {"does not exist"}},
      {"the file-size limit",
       [&](Board& b) { b.dir.write("DISPLAY/SALUTRON.bbs", bigScreen + "\r\n"); },
       {.fileSizeLimit = 1024},
       61,
       {"DIR/WELCOME.BBS", "file-size limit (ulimit -f)"},
       {"No space left on device"}},
      {"a user who is none of the board's users",
       readable,
       {.asNobody = true},
       75,
       {"DIR/SALUTRON.LCK", "nobody (uid 65534) is not one of the board's users", "usermod -aG"},
       {"chmod 666", "chmod 600"},
       true},
      {"a lock file others could open, met by another user",
       [&](Board& b) {
         readable(b);
         b.call("13:00:00");
         chmod(b.dir.file("SALUTRON.LCK").c_str(), 0666);
       },
       {.asNobody = true},
       75,
       {"DIR/SALUTRON.LCK: others than the board's users could open it", "mode 0666", "chmod 600 SALUTRON.LCK",
        "usermod -aG"},
       {"Permission denied"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && geteuid() != 0) continue;
    Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
    c.spoil(board);
    RunOptions options = c.options;
    if (options.args.empty()) options.args = {"welcome.bbs", "welcome.ans"};
    options.closedInput = true;
    options.directory = board.dir.path();
    options.fakeTime = kCallDay + " 13:05:00";
    RunResult run = runSalutron(options);
    if (c.asRoot && (run.status == 126 || run.status == 127)) continue;  // the binary is out of nobody's reach
    EXPECT_EQ(run.status, c.status) << run.err;
    for (std::string text : c.named) {
      for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, board.dir.path());
      EXPECT_NE(run.err.find(text), std::string::npos) << "no \"" << text << "\" in " << run.err;
    }
    for (const std::string& text : c.notNamed)
      EXPECT_EQ(run.err.find(text), std::string::npos) << "\"" << text << "\" in " << run.err;
  }
}

// The owner's call closes a lock file that others could open, and says so
// and why: it is never put back silently.
TEST(StandardStreamsTest, LockFileOpenToOthersIsClosedAndToldOf) {
  Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
  ASSERT_EQ(board.call("13:00:00").status, 0);
  ASSERT_EQ(chmod(board.dir.file("SALUTRON.LCK").c_str(), 0666), 0);
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(board.dir.mode("SALUTRON.LCK"), 0600u);
  EXPECT_EQ(run.err, "salutron: note: " + board.dir.file("SALUTRON.LCK") +
                         " could be opened by others than the board's users (mode 0666), any of whom could hold every "
                         "call up: closed to them again (mode 0600); to let another user call, make him one of the "
                         "board's users (salutron(1), Who can do what)\n");
  EXPECT_EQ(board.call("13:10:00").err, "");
}

// A template whose lines end in LF alone reads as one line: the call still
// succeeds, and says so once on standard error for that template.
TEST(StandardStreamsTest, LineFeedTemplateIsToldOfOnce) {
  Board board(kConfig, "@NUMBER@\nsecond @NUMBER@\nthird\n", "@NUMBER@\r\n");
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), "24th\nsecond @NUMBER@\nthird\n\r\n");
  EXPECT_EQ(run.err, "salutron: warning: " + board.dir.path() +
                         "/DISPLAY/SALUTRON.bbs: lines end in LF alone, so they were read as one (template lines "
                         "end in CR LF: sed -i 's/\\r\\?$/\\r/' FILE converts it)\n");
}

TEST(StandardStreamsTest, HelpAndVersionAnswerOnStandardOutput) {
  ScratchDirectory dir;
  RunResult help = runSalutron({.args = {"--help"}, .closedInput = true, .directory = dir.path()});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"salutron /INIT", "salutron OUTPUT.BBS OUTPUT.ANS", "CONS:", "SCRN:", "salutron(1)"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
  RunResult version = runSalutron({.args = {"--version"}, .closedInput = true, .directory = dir.path()});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("salutron ") + SALUTRON_VERSION + "\n");
  EXPECT_TRUE(dir.list().empty());
}

// Anything else is the usage failure, with a line on standard error that
// says what is wrong and names the command lines. A word beginning with "--"
// is never an output name: the call neither counts nor makes a file.
TEST(StandardStreamsTest, WrongCommandLinesAreUsageFailures) {
  const std::string usage =
      "; usage: salutron OUTPUT.BBS OUTPUT.ANS | salutron /INIT | salutron --help | salutron --version\n";
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{}, "no output files named"},
      {{"-h"}, "two output names are needed, separated by a blank"},
      {{"--HELP"}, "unknown option --HELP"},
      {{"--versions"}, "unknown option --versions"},
      {{"--help", "x"}, "--help stands alone on the command line"},
      {{"a.bbs", "--version"}, "--version stands alone on the command line"},
      {{"--", "a.bbs", "b.ans"}, "unknown option --"},
      {{"a.bbs", "--colour", "b.ans"}, "unknown option --colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
    std::string before = board.dir.read("SALUTRON.CFG");
    RunResult run = board.call("13:05:00", c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, std::string(kBanner) + "\a! PARAMETER ERROR !\r\n\r\nSALUTRON [output.bbs] [output.ans]\r\n");
    EXPECT_EQ(run.err, "salutron: " + c.problem + usage);
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), before);
    EXPECT_EQ(board.dir.list().size(), 2u);  // SALUTRON.CFG and DISPLAY
  }
  RunResult full = runSalutron({.args = {"--help"}, .closedInput = true, .outputPath = "/dev/full"});
  EXPECT_EQ(full.status, 61);
  EXPECT_EQ(full.err, "salutron: standard output: No space left on device\n");
}

}  // namespace
}  // namespace salutron::testing
