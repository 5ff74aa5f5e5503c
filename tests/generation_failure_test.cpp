// Calls that cannot be completed: what is reported, left behind and returned.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "testing/e2e/board_fixture.h"

namespace salutron::testing {
namespace {

const std::string kConfig = "23\r\n12:50\r\nDISPLAY\\\r\n";
const std::string kAdvanced = "24\r\n13:05\r\nDISPLAY\\\r\n";

std::string report(const std::string& message) {
  return "\r\n" + message + " in module SALUTRON at address ####:####\r\n";
}

TEST(GenerationFailureTest, NoConfigurationWritesNothing) {
  Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
  std::remove(board.dir.file("SALUTRON.CFG").c_str());
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(maskAddresses(run.out), kBanner + report("File not found"));
  EXPECT_EQ(board.dir.list(), std::vector<std::string>{"DISPLAY"});
}

TEST(GenerationFailureTest, ShortConfigurationIsLeftAsItWas) {
  for (const std::string config : {"23\r\n12:50\r\n", "23\n12:50\nDISPLAY\\\n", ""}) {
    Board board(config, "@NUMBER@\r\n", "@NUMBER@\r\n");
    RunResult run = board.call("13:05:00");
    EXPECT_EQ(run.status, 62);
    EXPECT_EQ(maskAddresses(run.out), kBanner + report("Input past end of file"));
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), config);
    EXPECT_FALSE(board.dir.exists("WELCOME.BBS"));
  }
}

TEST(GenerationFailureTest, ConfigurationLineEndsReadAlike) {
  for (const std::string config :
       {"23\r12:50\rDISPLAY\\", "23\r\n12:50\r\nDISPLAY\\", "23\r\n12:50\r\nDISPLAY\\\r\nfourth\r\n"}) {
    Board board(config, "@NUMBER@\r\n", "\r\n");
    ASSERT_EQ(board.call("13:05:00").status, 0);
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kAdvanced);
    EXPECT_EQ(board.dir.read("WELCOME.BBS"), "24th\r\n");
  }
}

TEST(GenerationFailureTest, MissingFirstTemplateSpendsTheNumber) {
  Board board(kConfig, "", "@NUMBER@\r\n");
  std::remove(board.dir.file("DISPLAY/SALUTRON.bbs").c_str());
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(maskAddresses(run.out), kBanner + report("File not found"));
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kAdvanced);
  EXPECT_FALSE(board.dir.exists("WELCOME.BBS"));
  EXPECT_FALSE(board.dir.exists("WELCOME.ANS"));
}

TEST(GenerationFailureTest, MissingSecondTemplateLeavesTheFirstOutputComplete) {
  std::string bbs;
  for (int i = 0; i < 500; ++i) bbs += "line " + std::to_string(i) + " @NUMBER@\r\n";
  Board board(kConfig, bbs, "");
  std::remove(board.dir.file("DISPLAY/SALUTRON.ans").c_str());
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kAdvanced);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "line " + std::to_string(i) + " 24th\r\n";
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), expected);
  EXPECT_FALSE(board.dir.exists("WELCOME.ANS"));
}

TEST(GenerationFailureTest, OutputNamedAsItsTemplate) {
  Board board(kConfig, "@NUMBER@\r\n", "\r\n");
  RunResult run = board.call("13:05:00", {"display/./salutron.bbs", "welcome.ans"});
  EXPECT_EQ(run.status, 55);
  EXPECT_EQ(maskAddresses(run.out), kBanner + report("File already open"));
  EXPECT_EQ(board.dir.read("DISPLAY/SALUTRON.bbs"), "@NUMBER@\r\n");
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kConfig);  // found before the count
}

// An output over either template, or one that its opening would refuse
// anyway, fails before the number moves, and every file is left as it was.
TEST(GenerationFailureTest, OutputsThatCannotBeFailBeforeTheCount) {
  const struct {
    const char* what;
    std::vector<std::string> outputs;
    int status;
    const char* named;  // in the line on standard error
  } cases[] = {
      {"the other template", {"WELCOME.BBS", "DISPLAY\\SALUTRON.BBS"}, 55, "DISPLAY/SALUTRON.bbs: is a template"},
      {"the second template, first",
       {"display/salutron.ans", "WELCOME.ANS"},
       55,
       "DISPLAY/SALUTRON.ans: is a template"},
      {"a link to a template", {"WELCOME.BBS", "ART.ANS"}, 55, "ART.ANS: is a template"},
      {"a directory", {"WELCOME.BBS", "FOLDER.ANS"}, 75, "FOLDER.ANS: Is a directory"},
      {"a FIFO", {"PIPE.BBS", "WELCOME.ANS"}, 75, "PIPE.BBS: not a regular file"},
      {"a socket", {"WELCOME.BBS", "SOCKET.ANS"}, 75, "SOCKET.ANS: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(kConfig, "@NUMBER@\r\n", "@GREETING@\r\n");
    ASSERT_EQ(symlink("DISPLAY/SALUTRON.bbs", board.dir.file("ART.ANS").c_str()), 0);
    ASSERT_EQ(mkdir(board.dir.file("FOLDER.ANS").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(board.dir.file("PIPE.BBS").c_str(), 0644), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = board.dir.file("SOCKET.ANS");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    RunResult run = board.call("13:05:00", c.outputs);
    close(listener);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kConfig);
    EXPECT_EQ(board.dir.read("DISPLAY/SALUTRON.bbs"), "@NUMBER@\r\n");
    EXPECT_EQ(board.dir.read("DISPLAY/SALUTRON.ans"), "@GREETING@\r\n");
    EXPECT_FALSE(board.dir.exists("WELCOME.BBS"));
  }
}

TEST(GenerationFailureTest, ScreenAndKeyboardAsOutputs) {
  Board board(kConfig, "@GREETING@\r\nsecond\r\n", "@NUMBER@\r\n");
  RunResult screen = board.call("13:05:00", {"scrn:", "welcome.ans"});
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(screen.out, std::string(kBanner) + "Good afternoon\r\nsecond\r\n\r\n");
  EXPECT_EQ(board.dir.read("WELCOME.ANS"), "24th\r\n");

  // The keyboard can never be written: refused before the number moves.
  const std::string counted = board.dir.read("SALUTRON.CFG");
  RunResult keyboard = board.call("13:06:00", {"WELCOME.BBS", "KYBD:"});
  EXPECT_EQ(keyboard.status, 54);
  EXPECT_EQ(maskAddresses(keyboard.out), kBanner + report("Bad file mode"));
  EXPECT_FALSE(board.dir.exists("WELCOME.BBS"));
  EXPECT_EQ(board.dir.read("SALUTRON.CFG"), counted);
}

// A name whose last part is empty or a dot names a directory, not a file: it
// is refused with 64 before the counter moves, and nothing is made.
TEST(GenerationFailureTest, OutputNamingADirectoryIsRefusedBeforeTheCount) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"NEWDIR\\", "welcome.ans"},
                                                                             {"welcome.bbs", "newdir/"},
                                                                             {"/INIT/", "x"},
                                                                             {".", "welcome.ans"},
                                                                             {"welcome.bbs", "DISPLAY\\.."},
                                                                             {"C:", "welcome.ans"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Board board(kConfig, "@NUMBER@\r\n", "@NUMBER@\r\n");
    RunResult run = board.call("13:05:00", args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(maskAddresses(run.out), kBanner + report("Bad file name"));
    EXPECT_NE(run.err.find(": names a directory, not a file\n"), std::string::npos) << run.err;
    EXPECT_EQ(board.dir.read("SALUTRON.CFG"), kConfig);
    EXPECT_EQ(board.dir.list(), (std::vector<std::string>{"DISPLAY", "SALUTRON.CFG"}));
  }
}

// Bytes 00h are dropped before a line is measured: a full line with one, or
// a line of nothing but them, is written as the bytes that are left.
TEST(GenerationFailureTest, NulBytesNeverMakeATemplateLineTooLong) {
  const std::string full(32767, 'x');
  Board board(kConfig, full + '\0' + "\r\n" + std::string(40000, '\0') + "\r\n@NUMBER@\r\n", "\r\n");
  RunResult run = board.call("13:05:00");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.dir.read("WELCOME.BBS"), full + "\r\n\r\n24th\r\n");
}

TEST(GenerationFailureTest, MissingOutputDirectory) {
  Board board(kConfig, "@NUMBER@\r\n", "\r\n");
  RunResult run = board.call("13:05:00", {"nowhere/welcome.bbs", "welcome.ans"});
  EXPECT_EQ(run.status, 76);
  EXPECT_EQ(maskAddresses(run.out), kBanner + report("Path not found"));
}

// However few handles the run may open, it fails as out of handles, never as
// a file that is missing (whose way out, a new set-up, would reset the count).
TEST(GenerationFailureTest, TooFewHandlesIsTooManyFiles) {
  Board board(kConfig, "@NUMBER@\r\n", "\r\n");
  int succeeded = 0;
  for (long limit = 4; limit <= 16 && succeeded == 0; ++limit) {
    SCOPED_TRACE(limit);
    RunResult run = runSalutron({.args = {"WELCOME.BBS", "WELCOME.ANS"},
                                 .closedInput = true,
                                 .directory = board.dir.path(),
                                 .openFileLimit = limit});
    succeeded += run.status == 0;
    // Too few for the program to get going at all (handles the test runner
    // passed on count too): the loader cannot map the C library, or an
    // emulator (qemu-user) fails before it, and no banner is printed. Or, in
    // a sanitized build, too few for the sanitizer's own look at memory,
    // which it then reports as an object without a valid vptr.
    if (run.status == 0 || run.out.rfind(kBanner, 0) != 0 || run.err.find("invalid vptr") != std::string::npos)
      continue;
    EXPECT_EQ(run.status, 67) << run.err;
    EXPECT_EQ(maskAddresses(run.out), kBanner + report("Too many files"));
    EXPECT_NE(run.err.find("Too many open files (the run's limit, ulimit -n"), std::string::npos) << run.err;
  }
  EXPECT_EQ(succeeded, 1);
}

TEST(GenerationFailureTest, FailuresNameTheCallSiteTheSameWayEveryRun) {
  Board board(kConfig, "", "");
  std::remove(board.dir.file("SALUTRON.CFG").c_str());
  RunResult first = board.call("13:05:00");
  RunResult second = board.call("14:00:00");
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.out.find("at address 0000:0000"), std::string::npos);
}

TEST(GenerationLockTest, NodesCallingAtOnceGetEveryNumberOnce) {
  Board board("0\r\n00:00\r\nDISPLAY\\\r\n", "@NUMBER@\r\n", "\r\n");
  constexpr int kNodes = 20;
  std::vector<std::thread> nodes;
  std::vector<RunResult> results(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    nodes.emplace_back([&, i] {
      results[i] = runSalutron(
          {.args = {std::string("N") + std::to_string(i) + ".BBS", std::string("N") + std::to_string(i) + ".ANS"},
           .closedInput = true,
           .directory = board.dir.path()});
    });
  }
  for (auto& node : nodes) node.join();
  std::vector<std::string> shown;
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_EQ(results[i].status, 0) << results[i].out;
    shown.push_back(board.dir.read(std::string("N") + std::to_string(i) + ".BBS"));
  }
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> expected;
  for (int n = 1; n <= kNodes; ++n) {
    const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
    expected.push_back(std::to_string(n) + suffix + "\r\n");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(board.dir.read("SALUTRON.CFG").substr(0, 4), "20\r\n");
}

}  // namespace
}  // namespace salutron::testing
