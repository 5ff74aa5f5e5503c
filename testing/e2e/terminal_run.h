// One run of the built binary on a fresh pseudo-terminal, its screen read
// back through a terminal emulator (libvterm). Every wait is bounded; a child
// still running when the run ends is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kTimeoutMillis = 5000;

inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A terminal emulator fed with bytes alone: the screen a caller would see
// after them, to hold a run's screen against.
class EmulatedScreen {
 public:
  explicit EmulatedScreen(const std::string& bytes, int rows = kRows, int columns = kColumns)
      : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    feed(bytes);
  }
  ~EmulatedScreen() { vterm_free(vt_); }
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // Row `row` (from 1), without trailing blanks.
  std::string row(int row) const {
    std::string text(4 * columns_, '\0');
    VTermRect rect{row - 1, row, 0, columns_};
    text.resize(vterm_screen_get_text(screen_, text.data(), text.size(), rect));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Every row, then the cursor as "row,column" (from 0).
  std::vector<std::string> rowsAndCursor() const {
    std::vector<std::string> all;
    for (int r = 1; r <= rows_; ++r) all.push_back(row(r));
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    all.push_back(std::to_string(position.row) + "," + std::to_string(position.col));
    return all;
  }

 private:
  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
};

// How the binary runs under its session's leader: as the leader itself, or
// as a shell's job in a process group of its own, in the background or in
// the foreground (where stop signals really stop it).
// `backgroundThenForeground`: started in the background, and once it has
// stopped, given the terminal's foreground and continued, as a shell's `fg`.
enum class Job { none, background, foreground, backgroundThenForeground };

// One run of the binary on a fresh pseudo-terminal of 80 by 25.
class TerminalRun {
 public:
  // `stdinFile` / `stdoutFile`: a file in `directory` for that handle instead
  // of the terminal, which stays the controlling terminal. `background`: the
  // binary runs in a process group of its own, as a shell's job started with
  // "&", while its parent holds the terminal's foreground. `outputHeld`: the
  // terminal's output stopped from the start, as Ctrl-S stops it, until
  // releaseOutput(); the run's first write to the terminal waits till then.
  TerminalRun(const std::vector<std::string>& args, const std::string& directory, const std::string& earlierScreen = "",
              const std::string& stdinFile = "", const std::string& stdoutFile = "", Job job = Job::none,
              int rows = kRows, int columns = kColumns, const std::string& locale = "C", const char* term = "xterm",
              bool hangupIgnored = false, bool stderrToTerminal = false, bool outputHeld = false)
      : rows_(rows), columns_(columns), stderrToTerminal_(stderrToTerminal) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before_);
    if (outputHeld) tcflow(slave_, TCOOFF);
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
      if (stderrToTerminal) dup2(slave_, 2);
      close(master_);
      if (slave_ > 1) close(slave_);
      if (chdir(directory.c_str()) != 0) _exit(126);
      setenv("LC_ALL", locale.c_str(), 1);
      if (term != nullptr) {
        setenv("TERM", term, 1);
      } else {
        unsetenv("TERM");
      }
      if (hangupIgnored) ::signal(SIGHUP, SIG_IGN);  // as nohup starts it
      if (!stdinFile.empty() && dup2(open(stdinFile.c_str(), O_RDONLY), 0) < 0) _exit(126);
      if (!stdoutFile.empty() && dup2(open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1) < 0) _exit(126);
      if (job != Job::none) {
        pid_t child = fork();
        if (child > 0) {
          setpgid(child, child);
          if (job == Job::foreground) tcsetpgrp(0, child);
          int status;
          if (job == Job::backgroundThenForeground) {
            if (waitpid(child, &status, WUNTRACED) != child) _exit(126);
            if (WIFSTOPPED(status)) {
              tcsetpgrp(0, child);
              kill(-child, SIGCONT);
            }
          }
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
    if (master_ >= 0) close(master_);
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

  bool waitForKeys() {
    return waitUntil([this] { return readingKeys(); });
  }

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
  // timeout (it is then killed by the destructor); with every byte the
  // terminal received as its output (standard error goes to the test's
  // own, unless the run was given the terminal for it).
  ExitStatus exitStatus() {
    waitUntil([this] { return !running(); });
    pump(50);  // the last output
    return {status_, received_, stderrToTerminal_ ? "(in the terminal's output)" : "(the test's own)"};
  }

  void signal(int number) { kill(pid_, number); }
  // The terminal's output goes on (as Ctrl-Q lets it go on).
  void releaseOutput() { tcflow(slave_, TCOON); }
  // Until `text` arrives, one read at a time, so that the program is still
  // in the middle of a long output when it returns (a pump would read on
  // for as long as the program keeps writing).
  bool waitForOutput(std::string_view text, int millis = kTimeoutMillis) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (received_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0 || !(ready.revents & POLLIN)) continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The caller hangs up: the terminal's other side goes away, with whatever
  // the program wrote and nobody read.
  void hangUp() {
    close(master_);
    master_ = -1;
  }
  // What the emulator shows: every row, then the cursor (EmulatedScreen).
  std::vector<std::string> rowsAndCursor() const {
    std::vector<std::string> all;
    for (int r = 1; r <= rows_; ++r) all.push_back(row(r));
    all.push_back(std::to_string(cursor().row) + "," + std::to_string(cursor().col));
    return all;
  }
  // Bytes that come after the run, as the board's next output would.
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // Every byte the program sent to the terminal.
  const std::string& received() const { return received_; }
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
      received_.append(buffer, static_cast<std::size_t>(n));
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
  bool stderrToTerminal_;
  bool rowOffScreen_ = false;
  std::string received_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  termios before_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

inline const std::string kBannerText = std::string(kBanner).substr(0, std::string(kBanner).size() - 2);

}  // namespace salutron::testing
