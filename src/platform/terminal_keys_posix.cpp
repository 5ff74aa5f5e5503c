// Key bytes from standard input (raw mode while they are read from a
// terminal). Whatever standard output has collected goes out before a read.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/raw_mode_posix.h"
#include "platform/terminal_posix.h"

namespace salutron::posix {
namespace {

// How long the rest of a key's sequence may take to follow its ESC: over a
// slow link its bytes arrive apart (as long as readline waits by default).
constexpr int kFollowingByteMilliseconds = 500;

class StandardInputKeys : public KeyInput {
 public:
  int readByte() override { return readInput(); }

 protected:
  int readInput() {
    if (ended_) return kEnd;
    writePendingOutput();
    unsigned char byte;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      ended_ = true;  // end of input, or a terminal that hung up
      return kEnd;
    }
  }

  void pauseBriefly() override {
    struct timespec pause {
      0, 200'000'000
    };
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

 private:
  bool ended_ = false;
};

class TerminalKeys final : public StandardInputKeys {
 public:
  void beginKeys() override {
    takeSignalsForTerminal();
    rawModeWanted = rawModeWanted + 1;
    if (rawModeOn) return;
    // The handler reads foundModes only once rawModeOn is set.
    if (enterRawMode(STDIN_FILENO, foundModes)) rawModeOn = 1;
  }

  void endKeys() override {
    if (rawModeWanted > 0) rawModeWanted = rawModeWanted - 1;
    if (rawModeWanted == 0) restoreModes();
  }

  int readByte() override { return readWithin(-1); }
  int readFollowingByte() override { return readWithin(kFollowingByteMilliseconds); }

  void discardTypeAhead() override { tcflush(STDIN_FILENO, TCIFLUSH); }
  bool inForeground() override { return inForegroundOf(STDIN_FILENO); }
  // The whole group, as the terminal's suspend key would stop it; the stop
  // signal's handler hands the terminal back and takes it again.
  void suspend() override { kill(0, SIGTSTP); }

 private:
  // A byte, kNone when none came in `millis` (-1: no limit), or kChanged
  // when the signal handlers said that the display changed.
  int readWithin(int millis) {
    writePendingOutput();
    struct pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {changedFd, POLLIN, 0}};
    int n;
    do {
      n = poll(ready, changedFd >= 0 ? 2 : 1, millis);
    } while (n < 0 && errno == EINTR);
    if (changedFd >= 0 && (ready[1].revents & POLLIN)) {
      char drained[64];
      while (::read(changedFd, drained, sizeof drained) > 0) {
      }
      return kChanged;
    }
    if (n == 0) return kNone;
    return readInput();
  }
};

class RedirectedKeys final : public StandardInputKeys {
 public:
  void beginKeys() override {}
  void endKeys() override {}
  int readFollowingByte() override { return readByte(); }
  void discardTypeAhead() override {}
  bool inForeground() override { return true; }
};

}  // namespace

void restoreModes() {
  if (rawModeOn) leaveRawMode(STDIN_FILENO, foundModes);
  rawModeOn = 0;
}

KeyInput& terminalKeys() {
  static TerminalKeys keys;
  return keys;
}

KeyInput& redirectedKeys() {
  static RedirectedKeys keys;
  return keys;
}

}  // namespace salutron::posix
