// The host's console devices: which standard handles are terminals, the
// display, the signals of the run, and handing all of it back at the end.
#include "platform/terminal_posix.h"

#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace salutron {

namespace posix {

int displayFd = -1;
volatile std::sig_atomic_t textAreaSet = 0;
volatile std::sig_atomic_t rawModeOn = 0;
struct termios foundModes;
bool modesKnown = false;

void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that refuses output: nothing to be done
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace posix

namespace {

using namespace posix;

bool opened = false;
Display* display = nullptr;
struct sigaction foundInt, foundPipe, foundTerm, foundHup;

// The scroll region back to the whole screen and the cursor visible.
void restoreScreen() {
  if (displayFd < 0) return;
  if (textAreaSet) {
    writeAll(displayFd, kRestoreScreen, sizeof kRestoreScreen - 1);
  } else {
    writeAll(displayFd, kShowCursor, sizeof kShowCursor - 1);
  }
  textAreaSet = 0;
}

// SIGTERM and SIGHUP: leave the terminal as it was found. Only
// async-signal-safe calls: unlink, tcsetattr, write, _exit.
extern "C" void leaveOnSignal(int signalNumber) {
  removePendingReplacement();
  writePendingOutput();
  restoreModes();
  restoreScreen();
  _exit(128 + signalNumber);
}

void installSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Break checking is off for the run: Ctrl-C counts only as the byte 03h
  // that the answer editor reads in raw mode.
  sigaction(SIGINT, &ignore, &foundInt);
  // A write to a closed pipe is lost without notice, like any refused write.
  sigaction(SIGPIPE, &ignore, &foundPipe);

  struct sigaction leave {};
  leave.sa_handler = leaveOnSignal;
  sigemptyset(&leave.sa_mask);
  sigaddset(&leave.sa_mask, SIGTERM);
  sigaddset(&leave.sa_mask, SIGHUP);
  sigaction(SIGTERM, &leave, &foundTerm);
  sigaction(SIGHUP, &leave, &foundHup);
}

}  // namespace

ConsoleDevices openHostConsole() {
  ConsoleDevices devices;
  devices.stdinIsTerminal = isatty(STDIN_FILENO) == 1;
  devices.stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
  devices.keys = devices.stdinIsTerminal ? &terminalKeys() : &redirectedKeys();
  devices.output = &standardOutput(devices.stdoutIsTerminal);
  if (!opened) {
    opened = true;
    if (devices.stdinIsTerminal) modesKnown = tcgetattr(STDIN_FILENO, &foundModes) == 0;
    // Standard output's terminal; else the operator's screen still gets the
    // clearing and the typing echo through the controlling terminal.
    int fd = devices.stdoutIsTerminal ? STDOUT_FILENO : ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      display = openTerminalDisplay(fd);
      displayFd = fd;
    }
    installSignals();
  }
  devices.display = display;
  return devices;
}

void restoreHostConsole() {
  writePendingOutput();
  if (!opened) return;
  restoreModes();
  if (display != nullptr) display->flush();
  restoreScreen();
  sigaction(SIGINT, &foundInt, nullptr);
  sigaction(SIGPIPE, &foundPipe, nullptr);
  sigaction(SIGTERM, &foundTerm, nullptr);
  sigaction(SIGHUP, &foundHup, nullptr);
  opened = false;
}

}  // namespace salutron
