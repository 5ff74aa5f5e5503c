// The console with both standard handles redirected: the usage failure, the
// choice of set-up, and the answer editor fed from standard input, byte for
// byte on standard output. (setup_test.cpp covers the set-up dialogue's own
// cases: trimming, quotes, refused answers, line feeds, the file written.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {
namespace {

const std::string kUsage = "\a! PARAMETER ERROR !\r\n\r\nSALUTRON [output.bbs] [output.ans]\r\n";
const std::string kEndOfInput = "\r\nInput past end of file in module SALUTRON at address ####:####\r\n";

TEST(UsageTest, MalformedTailGivesTheBellAndTheUsageLines) {
  const std::vector<std::vector<std::string>> tails = {
      {}, {"welcome.bbs"}, {"WELCOME.BBS "}, {"WELCOME.BBS", ""}, {"   "}};
  for (const auto& args : tails) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    ScratchDirectory dir;
    RunResult run = runSalutron({.args = args, .closedInput = true, .directory = dir.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + kUsage);
    EXPECT_TRUE(dir.list().empty());
  }
}

TEST(ModeTest, InitAnywhereInTheTailSelectsSetup) {
  const std::vector<std::vector<std::string>> tails = {
      {"/init"}, {"/INIT"}, {"x/INITy"}, {"A.BBS", "/INIT"}, {"a.bbs", "b.ans", "/init"}, {"  /init"}};
  for (const auto& args : tails) {
    SCOPED_TRACE(args.back());
    ScratchDirectory dir;
    RunResult run = runSalutron({.args = args, .input = "1\r\n2\r\n3\r\n", .directory = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + kAskNumber + "1\r\n" + kAskTime + "2\r\n" + kAskPath + "3\r\n");
    EXPECT_EQ(dir.read("SALUTRON.CFG"), "1\r\n2\r\n3\\\r\n");
  }
}

TEST(ModeTest, SplitInitIsNoSwitch) {
  ScratchDirectory dir;
  RunResult run = runSalutron({.args = {"/IN", "IT"}, .closedInput = true, .directory = dir.path()});
  // "/IN IT" is two names: a generation run, which finds no configuration.
  EXPECT_EQ(maskAddresses(run.out),
            std::string(kBanner) + "\r\nFile not found in module SALUTRON at address ####:####\r\n");
  EXPECT_EQ(run.status, 53);
}

struct EditingCase {
  const char* name;
  std::string firstAnswer;  // the bytes typed for the first question, up to Enter
  std::string echo;         // what standard output shows of it
  std::string stored;       // the first line of SALUTRON.CFG
};

std::vector<EditingCase> editingCases() {
  return {
      {"Backspace", "12\b3", "13", "13"},
      {"BackspaceOnNothing", "\b\bab", "ab", "ab"},
      {"BackspaceAtTheStart", "abc\x01\b", "bc", "bc"},
      {"DelByteIsBackspace",
       "ab\x7f"
       "c",
       "ac", "ac"},
      {"TabToMultipleOfEight", "a\tb", "a       b", "a       b"},
      {"TabAfterEight", "12345678\tx", "12345678        x", "12345678        x"},
      {"TrailingTabTrimmed", "7\t", "7       ", "7"},
      {"OverwriteIsTheDefault", "abc\x1b[D\x1b[DX", "aXc", "aXc"},
      {"InsertKey", "abc\x1b[D\x1b[D\x1b[2~X", "aXbc", "aXbc"},
      {"HomeEndDelete", "abc\x1b[H\x1b[3~\x1b[Fd", "bcd", "bcd"},
      {"EraseWithCtrlU", "wrong\x15right", "right", "right"},
      {"WordLeft", "one two\x1b[1;5Dx", "one xwo", "one xwo"},
      {"OtherControlBytesIgnored",
       std::string("4\x00\x07\x1a"
                   "2",
                   5),
       "42", "42"},
      {"LineFeedIgnored", "4\n2", "42", "42"},
  };
}

void PrintTo(const EditingCase& c, std::ostream* out) { *out << c.name; }

class EditingTest : public ::testing::TestWithParam<EditingCase> {};

TEST_P(EditingTest, RedirectedBytesActAsTheKeys) {
  const EditingCase& c = GetParam();
  ScratchDirectory dir;
  RunResult run = runSalutron({.args = {"/INIT"}, .input = c.firstAnswer + "\r09:30\rX\r", .directory = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kAskNumber + c.echo + "\r\n" + kAskTime + "09:30\r\n" + kAskPath + "X\r\n");
  EXPECT_EQ(dir.read("SALUTRON.CFG"), c.stored + "\r\n09:30\r\nX\\\r\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, EditingTest, ::testing::ValuesIn(editingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerLimitTest, BytesPastTheLimitRingTheBellAndAreDropped) {
  ScratchDirectory dir;
  std::string typed = std::string(250, 'a') + std::string(10, 'b');
  RunResult run = runSalutron({.args = {"/INIT"}, .input = typed + "\r1\r2\r", .directory = dir.path()});
  EXPECT_EQ(run.status, 0);
  std::string kept = std::string(250, 'a') + std::string(5, 'b');
  EXPECT_EQ(run.out,
            kBanner + kAskNumber + std::string(5, '\a') + kept + "\r\n" + kAskTime + "1\r\n" + kAskPath + "2\r\n");
  EXPECT_EQ(dir.read("SALUTRON.CFG"), kept + "\r\n1\r\n2\\\r\n");
}

TEST(AnswerLimitTest, LinesEndedByLineFeedsAloneNeverEndAnAnswer) {
  ScratchDirectory dir;
  std::string input;
  for (int line = 0; line < 60; ++line) input += "12345\n";  // 300 bytes besides the line feeds
  RunResult run = runSalutron({.args = {"/INIT"}, .input = input, .directory = dir.path()});
  EXPECT_EQ(run.status, 62);
  EXPECT_EQ(maskAddresses(run.out), kBanner + kAskNumber + std::string(45, '\a') + kEndOfInput);
  EXPECT_TRUE(dir.list().empty());
}

TEST(EndOfInputTest, BeforeEnterFailsWith62) {
  const std::string inputs[] = {"", "4", "42\r\n09:3"};
  const std::string shown[] = {kAskNumber, kAskNumber, kAskNumber + "42\r\n" + kAskTime};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(inputs[i]);
    ScratchDirectory dir;
    RunResult run = runSalutron({.args = {"/INIT"}, .input = inputs[i], .directory = dir.path()});
    EXPECT_EQ(run.status, 62);
    EXPECT_EQ(maskAddresses(run.out), kBanner + shown[i] + kEndOfInput);
    EXPECT_TRUE(dir.list().empty());
  }
}

TEST(EndOfInputTest, NullDeviceAsInput) {
  ScratchDirectory dir;
  RunResult run = runSalutron({.args = {"/INIT"}, .closedInput = true, .directory = dir.path()});
  EXPECT_EQ(run.status, 62);
  EXPECT_EQ(maskAddresses(run.out), kBanner + kAskNumber + kEndOfInput);
}

TEST(BreakTest, ByteThreeBreaksOffTheRun) {
  const std::string inputs[] = {"\x03", "12\x03",
                                "42\r\n09:30\x03"
                                "rest\r\nX\r\n",
                                "4\x03\r\n"};
  const std::string shown[] = {kAskNumber, kAskNumber, kAskNumber + "42\r\n" + kAskTime, kAskNumber};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ScratchDirectory dir;
    RunResult run = runSalutron({.args = {"/INIT"}, .input = inputs[i], .directory = dir.path()});
    EXPECT_EQ(run.status, 130);
    // No line end and no location, and no key wait with redirected handles.
    EXPECT_EQ(run.out, kBanner + shown[i] + "*Break*");
    EXPECT_TRUE(dir.list().empty());
  }
}

TEST(BreakTest, AnExistingConfigurationStaysAsItWas) {
  ScratchDirectory dir;
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old);
  RunResult run = runSalutron({.args = {"/INIT"}, .input = "1\r\n2\r\nC:\\NE\x03W\r\n", .directory = dir.path()});
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// Stops and continues arriving while a screen is collected for redirected
// output change nothing of it: the stop's handler leaves the collected bytes
// to the code it interrupted.
TEST(CollectedOutputTest, StopsAndContinuesLeaveTheBytesAsTheyWere) {
  ScratchDirectory dir;
  std::string screen;
  for (int line = 0; line < 200000; ++line) screen += "line " + std::to_string(line) + " of the screen\r\n";
  dir.write("SALUTRON.CFG", "0\r\n00:00\r\nD\\\r\n");
  mkdir(dir.file("D").c_str(), 0755);
  dir.write("D/SALUTRON.bbs", screen);
  dir.write("D/SALUTRON.ans", "\r\n");
  pid_t child = fork();
  if (child == 0) {
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(none, STDIN_FILENO);
    // A sanitizer's leak check stops the whole process with ptrace at the
    // exit, and a job-control stop arriving then leaves both waiting on each
    // other; the leak check has the other tests.
    std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (sanitizer + (sanitizer.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    execl(SALUTRON_BINARY, SALUTRON_BINARY, "SCRN:", "a.ans", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The signals come for as long as the run lasts, a few seconds at most.
  int status = 0;
  bool ended = false;
  for (int sent = 0; sent < 100000; ++sent) {
    pid_t seen = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (seen == child && !WIFSTOPPED(status)) {
      ended = true;
      break;
    }
    kill(child, SIGTSTP);
    kill(child, SIGCONT);
    usleep(20);
  }
  if (!ended) {
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string expected = std::string(kBanner) + screen + "\r\n";
  std::string got = dir.read("out");
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace salutron::testing
