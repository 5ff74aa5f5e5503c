// salutron in a real terminal: a pseudo-terminal drives the binary and a
// terminal emulator (libvterm) reads the screen back. Every wait is bounded;
// a child still running when a test ends is killed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <cstring>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>
#include <vterm.h>

#include "binary_runner.h"

namespace salutron::testing {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kTimeoutMillis = 5000;


bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// How the binary runs under its session's leader: as the leader itself, or
// as a shell's job in a process group of its own, in the background or in
// the foreground (where stop signals really stop it).
enum class Job { none, background, foreground };

// One run of the binary on a fresh pseudo-terminal of 80 by 25.
class TerminalRun {
 public:
  // `stdinFile` / `stdoutFile`: a file in `directory` for that handle instead
  // of the terminal, which stays the controlling terminal. `background`: the
  // binary runs in a process group of its own, as a shell's job started with
  // "&", while its parent holds the terminal's foreground.
  TerminalRun(const std::vector<std::string>& args, const std::string& directory,
              const std::string& earlierScreen = "", const std::string& stdinFile = "",
              const std::string& stdoutFile = "", Job job = Job::none, int rows = kRows,
              int columns = kColumns, const std::string& locale = "C")
      : rows_(rows), columns_(columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before_);
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    // Whatever the terminal showed before the run.
    vterm_input_write(vt_, earlierScreen.data(), earlierScreen.size());

    std::vector<std::string> argv{SALUTRON_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      close(master_);
      if (slave_ > 1) close(slave_);
      if (chdir(directory.c_str()) != 0) _exit(126);
      setenv("LC_ALL", locale.c_str(), 1);
      if (!stdinFile.empty() && dup2(open(stdinFile.c_str(), O_RDONLY), 0) < 0) _exit(126);
      if (!stdoutFile.empty() && dup2(open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1) < 0) _exit(126);
      if (job != Job::none) {
        pid_t child = fork();
        if (child > 0) {
          setpgid(child, child);
          if (job == Job::foreground) tcsetpgrp(0, child);
          int status;
          if (waitpid(child, &status, 0) != child) _exit(126);
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        setpgid(0, 0);
        // Started once it is the foreground's, as under a shell.
        while (job == Job::foreground && tcgetpgrp(0) != getpgrp()) usleep(1000);
      }
      std::vector<char*> raw;
      for (auto& arg : argv) raw.push_back(arg.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
  }

  ~TerminalRun() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    vterm_free(vt_);
    close(master_);
    close(slave_);
  }

  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Row `row` (from 1) of the emulated screen, without trailing blanks.
  std::string row(int row) const {
    std::string text(4 * columns_, '\0');
    VTermRect rect{row - 1, row, 0, columns_};
    text.resize(vterm_screen_get_text(screen_, text.data(), text.size(), rect));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  VTermPos cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Feeds the program's output to the emulator until `done` holds; false
  // when the time runs out.
  bool waitUntil(const std::function<bool()>& done, int millis = kTimeoutMillis) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
      pump(10);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  // True once the program has put the terminal into raw mode to read keys.
  bool readingKeys() const {
    termios now{};
    tcgetattr(slave_, &now);
    return (now.c_lflag & ICANON) == 0;
  }

  bool waitForKeys() { return waitUntil([this] { return readingKeys(); }); }

  // Until `row` shows the question, without the blank after its "?", which
  // a screen row does not keep.
  bool waitForQuestion(int row, const std::string& question) {
    return waitUntil([&] { return this->row(row) == question.substr(0, question.size() - 1); });
  }

  bool running() {
    if (status_ >= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

  // The exit status, or -1 when the program is still running after the
  // timeout (it is then killed by the destructor).
  int exitStatus() {
    waitUntil([this] { return !running(); });
    pump(50);  // the last output
    return status_;
  }

  void signal(int number) { kill(pid_, number); }
  // The terminal's foreground job is stopped, as /proc shows it.
  bool foregroundStopped() const {
    std::ifstream stat("/proc/" + std::to_string(tcgetpgrp(master_)) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
  }
  // To the terminal's foreground process group.
  void signalForeground(int number) { kill(-tcgetpgrp(master_), number); }

  // The window takes a new size; the terminal tells the program (SIGWINCH).
  void resize(int rows, int columns) {
    pump(50);
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Every cursor position the program sent names a row of the screen.
  bool rowsStayedOnTheScreen() const { return !rowOffScreen_; }

  bool modesAsBefore() const {
    termios after{};
    tcgetattr(slave_, &after);
    return sameModes(before_, after);
  }

  // Lines written after the run, as a shell would: with the scroll region
  // handed back, the last one lands on the bottom row.
  bool scrollRegionHandedBack() {
    std::string lines;
    for (int i = 0; i < kRows + 5; ++i) lines += "shell\r\n";
    lines += "END";
    vterm_input_write(vt_, lines.data(), lines.size());
    return row(kRows) == "END";
  }

 private:
  void pump(int millis) {
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, millis) > 0 && (ready.revents & POLLIN)) {
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      watchCursorRows(std::string_view(buffer, static_cast<std::size_t>(n)));
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
      millis = 0;
    }
  }

  // "ESC [ row ; col H" with a row outside 1..rows (a sign, or too large).
  void watchCursorRows(std::string_view bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
      std::size_t end = bytes.find_first_not_of("0123456789;-", at + 2);
      if (end == std::string_view::npos || bytes[end] != 'H') continue;
      std::string parameters(bytes.substr(at + 2, end - at - 2));
      int row = parameters.empty() ? 1 : std::atoi(parameters.c_str());
      if ((!parameters.empty() && parameters[0] == '-') || row < 1 || row > rows_) rowOffScreen_ = true;
    }
  }

  int rows_;
  int columns_;
  bool rowOffScreen_ = false;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  termios before_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

const std::string kBannerText = std::string(kBanner).substr(0, std::string(kBanner).size() - 2);

TEST(TerminalTest, ClearsTheScreenAndShowsTheBannerOnRowOne) {
  ScratchDirectory dir;
  TerminalRun run({}, dir.path(), "old prompt $ salutron\r\n\r\nmore old text\r\n");
  EXPECT_EQ(run.exitStatus(), 2);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(2), "! PARAMETER ERROR !");
  EXPECT_EQ(run.row(3), "");
  EXPECT_EQ(run.row(4), "SALUTRON [output.bbs] [output.ans]");
  for (int row = 5; row <= kRows; ++row) EXPECT_EQ(run.row(row), "") << row;
  EXPECT_EQ(run.cursor().row, 4);  // row 5, counted from 0
  EXPECT_EQ(run.cursor().col, 0);
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// A job started in the background that fails: no clearing, no scroll
// region, no raw mode and no key wait; its lines go out as plain text.
TEST(TerminalTest, BackgroundRunLeavesTheScreenAlone) {
  ScratchDirectory dir;  // no configuration file: failure 53
  TerminalRun run({"a.bbs", "b.ans"}, dir.path(), "$ salutron a.bbs b.ans &\r\n", "", "", Job::background);
  EXPECT_EQ(run.exitStatus(), 53);
  EXPECT_EQ(run.row(1), "$ salutron a.bbs b.ans &");
  EXPECT_EQ(run.row(2), kBannerText);
  EXPECT_EQ(run.row(4).substr(0, 41), "File not found in module SALUTRON at addr");
  for (int row = 5; row <= kRows; ++row) EXPECT_EQ(run.row(row), "") << row;
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

TEST(TerminalTest, AnswersTypedWithEditingKeys) {
  ScratchDirectory dir;
  TerminalRun run({"/init"}, dir.path());
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == "Enter the STARTING Number: ?"; }));
  ASSERT_TRUE(run.waitForKeys());
  // "4", "x", Backspace, "2", Home, Insert, "1": 142.
  run.type("4x\x7f" "2\x1b[H\x1b[2~1");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "142"; })) << run.row(2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1);  // after the inserted "1"
  run.type("\r");

  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  // "0930", two left, Insert, ":", End, Tab then Backspace over the blanks.
  run.type("0930\x1b[D\x1b[D\x1b[2~:\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "09:30"; })) << run.row(3);
  run.type("\r");

  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  // A wrong path erased with Ctrl-U, then one corrected by word moves and Delete.
  run.type("C:\\WRONG\x15" "C:\\BBS XDISPLAY\x1b[1;5D\x1b[3~\x1b[1;5D\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == kAskPath + "C:\\BBS DISPLAY"; })) << run.row(4);
  run.type("\r");

  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(5), "");
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "142\r\n09:30\r\nC:\\BBS DISPLAY\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// The Linux console's F1 to F5 type nothing; the application keypad's
// digits and Enter answer.
TEST(TerminalTest, LinuxConsoleAndKeypadKeys) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  run.type("\x1b[[A\x1bOq\x1b[[E\x1bOp\x1bOy\x1bOM");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime)) << run.row(2);
  EXPECT_EQ(run.row(2), kAskNumber + "109");
  ASSERT_TRUE(run.waitForKeys());
  run.type("\x1bOp\x1bOx:\x1bOp\x1bOp\x1bOM");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("D\x1bOM");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "109\r\n08:00\r\nD\\\r\n");
}

TEST(TerminalTest, CtrlCShowsBreakAndWaitsForAKey) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  run.type("42\r");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  run.type("12:3\x1b[D\x1b[D");  // the cursor inside the answer: the break moves it to the end
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "12:3"; }));
  run.type("\x03");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == "Hit any key to return to system"; })) << run.row(4);
  EXPECT_EQ(run.row(3), kAskTime + "12:3*Break*");
  // It waits for the key.
  ASSERT_TRUE(run.waitForKeys());
  run.waitUntil([] { return false; }, 300);
  EXPECT_TRUE(run.running());
  run.type("q");
  EXPECT_EQ(run.exitStatus(), 130);
  EXPECT_EQ(run.row(4), "Hit any key to return to system");
  EXPECT_EQ(run.row(5), "");
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

TEST(TerminalTest, BreakBehindAnAnswerThatFillsItsRowStartsTheNextRow) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  std::string answer(kColumns - kAskNumber.size(), '9');
  run.type(answer + "\x1b[D");  // the cursor back inside, then to the end by the break
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + answer; }));
  run.type("\x03");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == "Hit any key to return to system"; })) << run.row(3);
  EXPECT_EQ(run.row(2), kAskNumber + answer);
  EXPECT_EQ(run.row(3), "*Break*");
  ASSERT_TRUE(run.waitForKeys());
  run.type(" ");
  EXPECT_EQ(run.exitStatus(), 130);
}

TEST(TerminalTest, InterruptSignalDoesNothing) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  // Break checking is off for the run: only the editor's 03h breaks.
  run.signal(SIGINT);
  run.waitUntil([] { return false; }, 100);
  ASSERT_TRUE(run.running());
  run.type("7\r");
  // Each question shows before its raw mode begins, and after the last one ended.
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  run.type("08:00\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "7\r\n08:00\r\nX\\\r\n");
}

TEST(TerminalTest, FailureReportWaitsForAKey) {
  ScratchDirectory dir;
  TerminalRun run({"a.bbs", "b.ans"}, dir.path());  // no configuration file
  ASSERT_TRUE(run.waitUntil([&] { return run.row(5) == "Hit any key to return to system"; })) << run.row(3);
  EXPECT_EQ(run.row(2), "");
  EXPECT_EQ(run.row(3).substr(0, 41), "File not found in module SALUTRON at addr");
  EXPECT_EQ(run.row(4), "");
  ASSERT_TRUE(run.waitForKeys());
  EXPECT_TRUE(run.running());
  run.type("\r");
  EXPECT_EQ(run.exitStatus(), 53);
  EXPECT_TRUE(run.modesAsBefore());
}

// Every signal whose default ends the process, SIGKILL aside.
TEST(TerminalTest, EndingSignalWhileAnAnswerIsTypedRestoresTheTerminal) {
  for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGRTMIN + 3}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDirectory dir;
    TerminalRun run({"/INIT"}, dir.path());
    ASSERT_TRUE(run.waitForKeys());
    run.type("12");
    ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
    run.signal(number);
    EXPECT_EQ(run.exitStatus(), 128 + number);
    // The shell's prompt goes to the start of the row below the answer.
    EXPECT_EQ(run.cursor().row, 2);
    EXPECT_EQ(run.cursor().col, 0);
    EXPECT_EQ(run.row(2), kAskNumber + "12");
    EXPECT_TRUE(run.modesAsBefore());
    EXPECT_TRUE(run.scrollRegionHandedBack());
    EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
  }
}

// A screen written to the terminal opened by its path, as a device in raw
// mode: a signal hands that terminal back too.
TEST(TerminalTest, EndingSignalWhileWritingToTheTerminalAsADeviceRestoresIt) {
  ScratchDirectory dir;
  dir.write("SALUTRON.CFG", "0\r\n00:00\r\nD\\\r\n");
  mkdir(dir.file("D").c_str(), 0755);
  std::string screen;
  while (screen.size() < 400000) screen += "a line of the screen\r\n";
  dir.write("D/SALUTRON.bbs", screen);
  dir.write("D/SALUTRON.ans", "\r\n");
  TerminalRun run({"\\dev\\tty", "a.ans"}, dir.path());
  ASSERT_TRUE(run.waitUntil([&] { return !run.modesAsBefore(); }));
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
  EXPECT_TRUE(run.modesAsBefore());
}

// Standard output redirected: the questions go to the file, the typing is
// shown on the terminal, each answer on a row of its own.
TEST(TerminalTest, TypingShowsOnTheScreenWhileOutputGoesToAFile) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "old text\r\n", "", "out.txt");
  ASSERT_TRUE(run.waitForKeys());
  run.type("4x\x7f" "2");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == "42"; })) << run.row(1);
  run.type("\r");
  // The display's line end follows the end of raw mode: once the cursor is on
  // the next row, raw mode is the next answer's.
  ASSERT_TRUE(run.waitUntil([&] { return run.cursor().row == 1; }));
  ASSERT_TRUE(run.waitForKeys());
  run.type("09:30\r");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == "09:30" && run.cursor().row == 2; }));
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.row(3), "X");
  EXPECT_EQ(run.row(4), "");
  EXPECT_EQ(dir.read("out.txt"),
            std::string(kBanner) + kAskNumber + "42\r\n" + kAskTime + "09:30\r\n" + kAskPath + "X\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// Standard output redirected, the run ended by a signal while an answer is
// typed: everything printed before the wait is in the file, and no more.
TEST(TerminalTest, TermSignalLeavesTheCollectedOutputInTheFile) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "out.txt");
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == "12"; })) << run.row(1);
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
  EXPECT_EQ(dir.read("out.txt"), std::string(kBanner) + kAskNumber);
  EXPECT_TRUE(run.modesAsBefore());
}

// Standard input redirected: the dialogue on the screen, no raw mode, and a
// failure ends without the key wait.
TEST(TerminalTest, AnswersFromAFileShowOnTheScreen) {
  ScratchDirectory dir;
  dir.write("in.txt", "42\r\n09:30\r\n");
  TerminalRun run({"/INIT"}, dir.path(), "", "in.txt");
  EXPECT_EQ(run.exitStatus(), 62);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(2), kAskNumber + "42");
  EXPECT_EQ(run.row(3), kAskTime + "09:30");
  EXPECT_EQ(run.row(4) + " ", kAskPath);
  EXPECT_EQ(run.row(5).substr(0, 49), "Input past end of file in module SALUTRON at addr");
  EXPECT_EQ(run.row(6), "");
  EXPECT_TRUE(run.modesAsBefore());
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// Stopped from outside and continued: the terminal goes back to line mode
// while stopped, then the answer can be finished.
TEST(TerminalTest, StopAndContinueTakesTheTerminalBack) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::foreground);
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
  run.signalForeground(SIGTSTP);
  ASSERT_TRUE(run.waitUntil([&] { return run.foregroundStopped(); }));
  EXPECT_TRUE(run.modesAsBefore());
  run.signalForeground(SIGCONT);
  ASSERT_TRUE(run.waitForKeys());
  run.type("3\x1a\r");  // Ctrl-Z typed is a key that edits nothing
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime)) << run.row(2);
  ASSERT_TRUE(run.waitForKeys());
  run.type("08:00\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "123\r\n08:00\r\nX\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// 70 characters at 80 by 25, then 40 by 10: the question row and the answer
// are drawn again at the new width, and the editing goes on from there.
TEST(TerminalTest, ResizeRedrawsAtTheNewSize) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  std::string answer(70, '7');
  run.type(answer);
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == std::string(19, '7'); }));
  run.resize(10, 40);
  std::string line = kAskNumber + answer;
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == line.substr(0, 40) && run.row(4) == line.substr(80); }))
      << run.row(2) << "|" << run.row(3) << "|" << run.row(4);
  EXPECT_EQ(run.row(3), line.substr(40, 40));
  EXPECT_EQ(run.cursor().row, 3);  // behind the last 7, row 4 counted from 0
  run.type("\x1b[H#");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == (kAskNumber + "#" + answer).substr(0, 40); })) << run.row(2);
  EXPECT_EQ(run.cursor().row, 1);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1);
  run.type("\r");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(5).rfind("Enter TIME", 0) == 0; })) << run.row(5);
  EXPECT_TRUE(run.rowsStayedOnTheScreen());
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
}

// 255 characters in a 20 by 10 window, then Home: the rows around the
// cursor are shown and no cursor position leaves the screen.
TEST(TerminalTest, TallAnswerNeverLeavesTheScreen) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, 10, 20);
  ASSERT_TRUE(run.waitForKeys());
  std::string answer;
  for (int i = 0; i < 255; ++i) answer += static_cast<char>('a' + i % 26);
  run.type(answer);
  ASSERT_TRUE(run.waitUntil([&] { return run.row(9) == (kAskNumber + answer).substr(280); })) << run.row(9);
  run.type("\x1b[H%");
  std::string line = kAskNumber + "%" + answer.substr(1);
  // The line's second row, which holds the cursor, is now the top row.
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == line.substr(20, 20); })) << run.row(1) << "|" << run.row(2);
  EXPECT_EQ(run.row(9), line.substr(180, 20));
  EXPECT_EQ(run.cursor().row, 0);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1 - 20);
  run.type("\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(9) == line.substr(280); })) << run.row(9);
  EXPECT_TRUE(run.rowsStayedOnTheScreen());
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
}

// Under a UTF-8 locale a character is its whole sequence: stored as typed,
// the cursor in the column behind it, editing by whole characters.
TEST(TerminalTest, Utf8AnswersAreWholeCharacters) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C.UTF-8");
  ASSERT_TRUE(run.waitForKeys());
  run.type("caf\xc3\xa9\x1b[D\x1b[DY");  // Left Left over "é" and "f", then Y over "f"
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "caY\xc3\xa9"; })) << run.row(2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 3);
  run.type("\r");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  run.type("\xe6\x97\xa5\xe6\x9c\xacx");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "\xe6\x97\xa5\xe6\x9c\xacx"; })) << run.row(3);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskTime.size()) + 5);  // two wide characters and x
  run.type("\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "caY\xc3\xa9\r\n\xe6\x97\xa5\xe6\x9c\xacx\r\nX\\\r\n");
}

}  // namespace
}  // namespace salutron::testing
