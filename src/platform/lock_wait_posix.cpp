#include "platform/lock_wait_posix.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "platform/ending_signals_posix.h"
#include "platform/files_posix.h"
#include "platform/host_turns_posix.h"

namespace salutron::posix {
namespace {

// The steady clock to the microsecond: a wait asked for N milliseconds
// lasts them all.
std::uint64_t steadyMicroseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// How often the alarm that ends a wait in the kernel comes again once it
// has come.
constexpr suseconds_t kAlarmRepeatMicroseconds = 50'000;

// Between two requests for the lock, a call whose host does not hold it
// pauses this long when it begins to wait, and less the longer it has
// waited, down to the shortest pause once it has waited the settling
// time: the call that came first asks most often, so that the lock goes
// to it as a rule (each pause a little more or less, so that the waiters
// do not ask all at once). A call of the holder's own host looks at the
// host file this often, and asks at once when the board comes free;
// every so often it asks anyway, in case the host file is held by
// anything but the board's holder.
constexpr long kNewPauseMicroseconds = 30'000;
constexpr long kOldPauseMicroseconds = 10'000;
constexpr std::uint64_t kSettlingMilliseconds = 2'000;
constexpr long kHostLookMicroseconds = 500;
constexpr std::uint64_t kAskAnywayMilliseconds = 20;
// How long the calls of a host whose turn is over let the others ask
// first, before they ask again themselves.
constexpr long kYieldMicroseconds = 15'000;

// A request of `type` for the board's lock.
struct flock wholeBoard(short type) {
  struct flock board {};
  board.l_type = type;
  board.l_whence = SEEK_SET;
  board.l_start = kBoardLockStart;
  board.l_len = kBoardLockLength;
  return board;
}

// The timer's signal only interrupts the wait; the time spent ends it.
extern "C" void interruptLockWait(int) {}

// What is left of a timer the run came with, once `spent` microseconds
// have gone by: at least a microsecond, so that one due meanwhile fires.
void shorten(struct timeval& value, std::int64_t spent) {
  std::int64_t left = std::int64_t{value.tv_sec} * 1'000'000 + value.tv_usec - spent;
  if (left < 1) left = 1;
  value.tv_sec = static_cast<time_t>(left / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(left % 1'000'000);
}

// While a wait asks the file system, no signal may interrupt a request:
// each is held off and comes after it. Between requests the wait pauses
// for the signals that end the run, and takes one itself; the others
// (a stop, a resize) come as usual.
class AskingSignals {
 public:
  AskingSignals() {
    waitEndingSignals(ending_);
    sigprocmask(SIG_BLOCK, &ending_, &found_);
    sigprocmask(SIG_BLOCK, nullptr, &between_);
  }
  ~AskingSignals() { sigprocmask(SIG_SETMASK, &found_, nullptr); }
  AskingSignals(const AskingSignals&) = delete;
  AskingSignals& operator=(const AskingSignals&) = delete;

  template <typename Request>
  auto ask(Request request) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    auto result = request();
    int error = errno;
    sigprocmask(SIG_SETMASK, &between_, nullptr);
    errno = error;
    return result;
  }

  // Pauses, unless a signal that ends the run comes first: then it ends.
  void pause(long microseconds) {
    struct timespec left {
      static_cast<time_t>(microseconds / 1'000'000), (microseconds % 1'000'000) * 1000
    };
    std::uint64_t until = steadyMicroseconds() + static_cast<std::uint64_t>(microseconds);
    for (;;) {
      int number = sigtimedwait(&ending_, nullptr, &left);
      if (number > 0) endBySignal(number);
      if (errno != EINTR) return;
      std::uint64_t now = steadyMicroseconds();
      if (now >= until) return;
      left.tv_sec = static_cast<time_t>((until - now) / 1'000'000);
      left.tv_nsec = static_cast<long>((until - now) % 1'000'000) * 1000;
    }
  }

  // One that came during the last request ends the run too, even when the
  // lock was had by it: nothing has been counted yet.
  void endIfSignalled() {
    struct timespec none {};
    int number = sigtimedwait(&ending_, nullptr, &none);
    if (number > 0) endBySignal(number);
  }

 private:
  sigset_t ending_{}, found_{}, between_{};
};

// The pause after `waited` milliseconds of waiting.
long pauseAfter(std::uint64_t waited) {
  std::uint64_t toSettle = waited < kSettlingMilliseconds ? kSettlingMilliseconds - waited : 0;
  auto range = static_cast<std::uint64_t>(kNewPauseMicroseconds - kOldPauseMicroseconds);
  return kOldPauseMicroseconds + static_cast<long>(range * toSettle / kSettlingMilliseconds);
}

// From half to one and a half of `microseconds`.
long jittered(long microseconds, unsigned& state) {
  state = state * 1'103'515'245u + 12'345u;
  return microseconds / 2 + static_cast<long>((state >> 8) % static_cast<unsigned>(microseconds));
}

}  // namespace

FileRefusal lockRefusalOf(int error) {
  switch (error) {
    case EAGAIN:
    case EACCES: return FileRefusal::sharingConflict;
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return FileRefusal::noLocks;
    default: return refusalOf(error);
  }
}

int heldByOthers(int fd, off_t start, off_t length) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  if (retrying([&] { return fcntl(fd, F_OFD_GETLK, &range); }) != 0) return -1;
  return range.l_type != F_UNLCK ? 1 : 0;
}

int tryBoardLock(int fd) {
  struct flock board = wholeBoard(F_WRLCK);
  return retrying([&] { return fcntl(fd, F_OFD_SETLK, &board); }) == 0 ? 0 : errno;
}

void giveBackBoardLock(int fd) {
  struct flock board = wholeBoard(F_UNLCK);
  fcntl(fd, F_OFD_SETLK, &board);
}

// A blocking F_OFD_SETLKW that a timer cuts off: the waiters queue in the
// kernel and each is woken as the lock comes free. The run may have come
// with SIGALRM blocked, ignored or handled, a timer already running, or an
// alarm waiting: the wait takes the signal, the timer and the mask for
// itself and gives each back as it found it (a timer it came with goes on
// with what it had left, less the wait), so that the bound holds whatever
// the run inherited.
FileRefusal blockForBoardLock(int fd, std::uint64_t milliseconds) {
  BreakEndsWait breakEnds;
  sigset_t alarmOnly{}, maskFound{}, pending{};
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigpending(&pending);
  bool alarmWaiting = sigismember(&pending, SIGALRM) == 1;
  struct sigaction interrupting {
  }, found{};
  interrupting.sa_handler = interruptLockWait;  // without SA_RESTART: the wait returns EINTR
  sigemptyset(&interrupting.sa_mask);
  sigaction(SIGALRM, &interrupting, &found);
  // Repeating, so that an alarm that came just before the wait began is
  // followed by another that ends it.
  struct itimerval timer {
  }, timerFound{};
  timer.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  timer.it_interval.tv_usec = kAlarmRepeatMicroseconds;
  std::uint64_t start = monotonicMilliseconds();
  setitimer(ITIMER_REAL, &timer, &timerFound);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, &maskFound);
  struct flock board = wholeBoard(F_WRLCK);
  int result = 0;
  int error = 0;
  do {
    result = fcntl(fd, F_OFD_SETLKW, &board);
    error = errno;
  } while (result != 0 && error == EINTR && monotonicMilliseconds() - start < milliseconds);
  std::uint64_t spent = monotonicMilliseconds() - start;
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigprocmask(SIG_SETMASK, &maskFound, nullptr);
  sigaction(SIGALRM, &found, nullptr);
  if (alarmWaiting) raise(SIGALRM);  // blocked again, it waits as it did
  if (timerFound.it_value.tv_sec != 0 || timerFound.it_value.tv_usec != 0) {
    shorten(timerFound.it_value, static_cast<std::int64_t>(spent) * 1000);
    setitimer(ITIMER_REAL, &timerFound, nullptr);
  }
  if (result == 0) return FileRefusal::none;
  return error == EINTR ? FileRefusal::sharingConflict : lockRefusalOf(error);
}

FileRefusal askForBoardLock(int fd, std::uint64_t milliseconds, HostTurns& host, bool holderHere) {
  BreakEndsWait breakEnds;
  AskingSignals signals;
  std::uint64_t start = steadyMicroseconds();
  std::uint64_t bound = milliseconds * 1000;
  std::uint64_t asked = start;
  unsigned jitter = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(start);
  for (;;) {
    bool wasHere = holderHere;
    holderHere = host.holderHere();
    long pause = 0;
    bool asking = !holderHere || steadyMicroseconds() - asked >= kAskAnywayMilliseconds * 1000;
    // The board just came free from a call of this host: this call takes
    // it next, unless this host has had its turn.
    bool following = wasHere && !holderHere;
    if (following && host.turnOver()) {
      asking = false;
      pause = jittered(kYieldMicroseconds, jitter);
    }
    if (asking) {
      asked = steadyMicroseconds();
      int error = signals.ask([&] { return tryBoardLock(fd); });
      if (error == 0) {
        host.took(following);
        signals.endIfSignalled();
        return FileRefusal::none;
      }
      if (error != EAGAIN && error != EACCES) return lockRefusalOf(error);
    }
    std::uint64_t spent = steadyMicroseconds() - start;
    if (spent >= bound) return FileRefusal::sharingConflict;
    if (pause == 0) pause = holderHere ? kHostLookMicroseconds : jittered(pauseAfter(spent / 1000), jitter);
    auto left = static_cast<long>(bound - spent);
    signals.pause(pause < left ? pause : left);
  }
}

}  // namespace salutron::posix
