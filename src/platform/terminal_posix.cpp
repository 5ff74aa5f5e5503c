// The host's console devices: which standard handles are terminals, the
// display, the signals of the run, and handing all of it back at the end.
#include "platform/terminal_posix.h"

#include "platform/descriptor.h"
#include "platform/files.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/ending_signals_posix.h"
#include "platform/raw_mode_posix.h"

namespace salutron {

namespace posix {

// The terminal's state is the process's, at namespace scope: the signal
// handlers below hand the terminal back from it, and can reach nothing else.
volatile std::sig_atomic_t displayFd = -1;
volatile std::sig_atomic_t textAreaSet = 0;
volatile std::sig_atomic_t rawModeOn = 0;
volatile std::sig_atomic_t rawModeWanted = 0;
volatile std::sig_atomic_t textAreaRow = 0;
int changedFd = -1;
struct termios foundModes;

int writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool inForegroundOf(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

}  // namespace posix

namespace {

using namespace posix;

bool opened = false;

// Only the character set is taken from the locale, once, on first need.
bool localeIsUtf8() {
  static const bool utf8 = [] {
    setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }();
  return utf8;
}

// A terminal that cursor moves and erasing can be sent to: TERM names one.
bool drawable() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}
Display* display = nullptr;
struct sigaction foundInt, foundPipe;

// Every signal that can be caught and whose default ends the process, but for
// SIGINT and SIGPIPE, which are ignored, and SIGXFSZ, which a file write
// reports itself.
constexpr int kLeavingSignals[] = {
    SIGHUP,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
struct sigaction foundLeaving[NSIG];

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

template <typename Each>
void forEachLeavingSignal(Each each) {
  for (int number : kLeavingSignals) each(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number);
}

// A signal that ends the run: the terminal as it was found, and the shell's
// prompt on a line of its own rather than on the answer's row. Only
// async-signal-safe calls: tcsetattr, write, _exit.
// Handed back, the handlers stay for the last moments before the process exits
// (giving each back would cost a system call a signal) and act as the default.
volatile std::sig_atomic_t handedBack = 0;
volatile std::sig_atomic_t leavingTaken = 0;
struct sigaction leaveAction;

[[noreturn]] void leaveNow(int signalNumber) {
  writePendingOutput();
  restoreModes();
  leaveAllDeviceRawModes();
  restoreScreen();
  if (displayFd >= 0) writeAll(displayFd, kFreshLine, sizeof kFreshLine - 1);
  _exit(128 + signalNumber);
}

extern "C" void leaveOnSignal(int signalNumber) {
  if (handedBack) {
    // Blocked while this handler runs: the default ends the process on return.
    sigaction(signalNumber, &foundLeaving[signalNumber], nullptr);
    raise(signalNumber);
    return;
  }
  leaveNow(signalNumber);
}

int changedWriteFd = -1;
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction foundStop[NSIG], foundCont, foundWinch, stopAction;

void tellChanged() {
  if (changedWriteFd < 0) return;
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(changedWriteFd, &byte, 1);  // a full pipe has said it already
}

// Raw mode and the text area again once the run is back in the foreground.
// The cursor stays where it is; the answer is drawn again after kChanged.
void retakeTerminal() {
  if (!inForegroundOf(STDIN_FILENO) || (displayFd >= 0 && !inForegroundOf(displayFd))) return;
  if (rawModeWanted && !rawModeOn && resumeRawMode(STDIN_FILENO, foundModes)) rawModeOn = 1;
  resumeAllDeviceRawModes();
  int lastRow = textAreaRow;
  if (lastRow > 0 && !textAreaSet && displayFd >= 0) {
    char text[32] = "\x1b[1;";
    std::size_t size = 4;
    char digits[12];
    std::size_t count = 0;
    for (int n = lastRow; n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) text[size++] = digits[--count];
    text[size++] = 'r';
    writeAll(displayFd, kSaveCursor, sizeof kSaveCursor - 1);
    writeAll(displayFd, text, size);
    writeAll(displayFd, kRestoreCursor, sizeof kRestoreCursor - 1);
    textAreaSet = 1;
  }
}

extern "C" void followResize(int) {
  int saved = errno;
  tellChanged();
  errno = saved;
}

// Set by a continue: one that comes while a stop's handler is still handing
// the terminal back has already ended that stop, so the handler must not stop
// the process afterwards, or nothing would continue it.
volatile std::sig_atomic_t continuedSinceStop = 0;

extern "C" void continueRun(int) {
  int saved = errno;
  continuedSinceStop = 1;
  retakeTerminal();
  tellChanged();
  errno = saved;
}

// Gives `number` its default action again; the set of it alone, to let it
// through. Async-signal-safe.
sigset_t actAsDefault(int number) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(number, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  return only;
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal as it was found, then the stop
// itself; continued, the handler takes the terminal back.
extern "C" void stopRun(int number) {
  int saved = errno;
  continuedSinceStop = 0;
  // Collected output stays collected: this handler returns into whatever it
  // interrupted, which may be adding to it.
  restoreModes();
  leaveAllDeviceRawModes();
  restoreScreen();
  // Stopped while keys are read (in the middle of an answer): the shell's
  // words go below it.
  if (rawModeWanted && displayFd >= 0) writeAll(displayFd, kFreshLine, sizeof kFreshLine - 1);
  sigset_t only = actAsDefault(number);
  if (!continuedSinceStop) {
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    sigprocmask(SIG_BLOCK, &only, nullptr);
  }
  sigaction(number, &stopAction, nullptr);
  retakeTerminal();
  tellChanged();
  errno = saved;
}

// A signal the run was started with ignored (nohup, a daemon's children)
// stays ignored: taken over and, only then, given back, so that the usual
// case costs one call per signal.
bool ignoredAction(const struct sigaction& action) {
  return action.sa_handler == SIG_IGN && (action.sa_flags & SA_SIGINFO) == 0;
}

void takeUnlessIgnored(int number, const struct sigaction& action, struct sigaction& found) {
  sigaction(number, &action, &found);
  if (ignoredAction(found)) sigaction(number, &found, nullptr);
}

// For the whole run: break checking off (Ctrl-C counts only as the byte 03h
// that the answer editor reads in raw mode), and a write to a closed pipe
// lost without notice, like any refused write.
void ignoreBreakAndPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &foundInt);
  sigaction(SIGPIPE, &ignore, &foundPipe);
}

// The handlers are taken only once the run uses a terminal, whose modes or
// screen an ending signal or a stop must put back. Until then every signal
// acts as its default, which also lets an ending signal cut short a wait
// that a handled one could not (a hung network file system's); the few
// dozen system calls they cost are paid by the runs that need them. A
// replacement file needs none: it holds the signals off while it exists
// (files_posix.h, holdSignals), and collected standard output goes out before any
// wait that may be long.
bool terminalTaken = false;

void takeLeavingSignals() {
  if (leavingTaken) return;
  // One leaving handler at a time: each blocks all the others, and SIGINT,
  // which a wait for the lock lets end the run too.
  struct sigaction& leave = leaveAction;
  leave.sa_handler = leaveOnSignal;
  sigemptyset(&leave.sa_mask);
  forEachLeavingSignal([&](int number) { sigaddset(&leave.sa_mask, number); });
  sigaddset(&leave.sa_mask, SIGINT);
  // Nor may a stop and continue take the terminal back while it is handed back.
  for (int number : kStopSignals) sigaddset(&leave.sa_mask, number);
  sigaddset(&leave.sa_mask, SIGCONT);
  // Taken once for the process: what they found then is what they give back.
  forEachLeavingSignal([&](int number) { takeUnlessIgnored(number, leave, foundLeaving[number]); });
  leavingTaken = 1;
}

// A terminal in use: the leaving handlers, and a stop, continue or resize
// followed, reported to the key reader through a pipe.
void takeTerminalSignals() {
  if (!opened || terminalTaken) return;
  takeLeavingSignals();
  terminalTaken = true;
  if (changedFd < 0) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
      changedFd = pipeFds[0];
      changedWriteFd = pipeFds[1];
    }
  }
  stopAction.sa_handler = stopRun;
  sigemptyset(&stopAction.sa_mask);
  stopAction.sa_flags = SA_RESTART;
  for (int number : kStopSignals) takeUnlessIgnored(number, stopAction, foundStop[number]);
  struct sigaction cont {};
  cont.sa_handler = continueRun;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, &foundCont);
  struct sigaction winch {};
  winch.sa_handler = followResize;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &foundWinch);
}

// Started in the background, the set-up asks to change the terminal's modes
// as it will to read the answers: the kernel stops the job (SIGTTOU) until
// it is in the foreground. With SIGTTOU ignored or blocked the change simply
// goes through, and in an orphaned group it is refused: the run then goes on
// without the terminal, as any background run does.
void waitForForeground() {
  int fd = isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : -1;
  struct termios modes;
  if (fd < 0 || inForegroundOf(fd) || tcgetattr(fd, &modes) != 0) return;
  while (tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

}  // namespace

ConsoleDevices openHostConsole(ConsoleUse use) {
  if (use == ConsoleUse::setup && !opened) waitForForeground();
  ConsoleDevices devices;
  devices.stdinIsTerminal = isatty(STDIN_FILENO) == 1 && inForegroundOf(STDIN_FILENO);
  bool stdoutTerminal = isatty(STDOUT_FILENO) == 1 && inForegroundOf(STDOUT_FILENO);
  bool bytesOnly = use == ConsoleUse::bytesOnly;
  devices.stdoutIsTerminal = stdoutTerminal && drawable() && !bytesOnly;
  devices.stdoutIsPlainTerminal = stdoutTerminal && !devices.stdoutIsTerminal && !bytesOnly;
  devices.keys = devices.stdinIsTerminal ? &terminalKeys() : &redirectedKeys();
  devices.output = &standardOutput(devices.stdoutIsTerminal);
  devices.utf8 = localeIsUtf8;
  if (!opened) {
    opened = true;
    ignoreBreakAndPipe();
    // Handlers taken at an earlier opening act again.
    handedBack = 0;
    if (devices.stdoutIsTerminal) {
      takeTerminalSignals();
      display = openTerminalDisplay(STDOUT_FILENO);
      displayFd = STDOUT_FILENO;
    }
    // Handed back with every device terminal's modes, on a stop too.
    if (bytesOnly && stdoutTerminal) enterDeviceRawOutput(STDOUT_FILENO);
  }
  devices.display = display;
  return devices;
}

Display* openControllingDisplay() {
  if (display != nullptr) return display;
  // Only the terminal the answers are typed on: standard input must be this
  // session's controlling terminal, not merely some terminal.
  if (!drawable() || isatty(STDIN_FILENO) != 1 || tcgetsid(STDIN_FILENO) != getsid(0)) return nullptr;
  Descriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal || !inForegroundOf(terminal.get())) return nullptr;
  takeTerminalSignals();
  // The display keeps the terminal for the rest of the run.
  int fd = terminal.release();
  display = openTerminalDisplay(fd);
  displayFd = fd;
  return display;
}

namespace posix {

void takeSignalsForTerminal() { takeTerminalSignals(); }

// Only while the console is open does the run ignore SIGINT itself.
BreakEndsWait::BreakEndsWait() {
  if (!opened || ignoredAction(foundInt)) return;
  struct sigaction ending {};
  if (leavingTaken && !handedBack) {
    ending = leaveAction;
  } else {
    ending.sa_handler = SIG_DFL;
    sigemptyset(&ending.sa_mask);
  }
  changed_ = sigaction(SIGINT, &ending, &found_) == 0;
}

BreakEndsWait::~BreakEndsWait() {
  if (changed_) sigaction(SIGINT, &found_, nullptr);
}

void waitEndingSignals(sigset_t& set) {
  sigset_t blocked;
  sigemptyset(&set);
  if (sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
  auto take = [&](int number) {
    struct sigaction action {};
    if (sigismember(&blocked, number) == 1 || sigaction(number, nullptr, &action) != 0 || ignoredAction(action)) return;
    sigaddset(&set, number);
  };
  // Those a process is sent, rather than those its own faults raise.
  take(SIGINT);
  forEachLeavingSignal([&](int number) {
    bool fault = number == SIGILL || number == SIGTRAP || number == SIGABRT || number == SIGBUS || number == SIGFPE ||
                 number == SIGSEGV || number == SIGSYS;
    if (!fault) take(number);
  });
}

void endBySignal(int number) {
  if (leavingTaken && !handedBack) leaveNow(number);
  writePendingOutput();
  sigset_t only = actAsDefault(number);
  // Held by the wait until now: it ends the process as it is let through.
  raise(number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + number);
}

bool leavingSignalsTaken() { return leavingTaken != 0; }

}  // namespace posix

void restoreHostConsole() {
  writePendingOutput();
  if (!opened) return;
  rawModeWanted = 0;
  restoreModes();
  leaveAllDeviceRawModes();
  if (display != nullptr) display->flush();
  restoreScreen();
  sigaction(SIGINT, &foundInt, nullptr);
  sigaction(SIGPIPE, &foundPipe, nullptr);
  handedBack = 1;
  if (terminalTaken) {
    for (int number : kStopSignals) sigaction(number, &foundStop[number], nullptr);
    sigaction(SIGCONT, &foundCont, nullptr);
    sigaction(SIGWINCH, &foundWinch, nullptr);
    terminalTaken = false;
  }
  textAreaRow = 0;
  opened = false;
}

}  // namespace salutron
