// The board's lock file, its lock and the waits it takes.
#include "platform/files_posix.h"
#include "platform/home_locks_posix.h"
#include "platform/terminal_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>

namespace salutron {

using namespace posix;

namespace {

// How often the alarm that ends a lock wait comes again once it has come.
constexpr suseconds_t kAlarmRepeatMicroseconds = 50'000;

// What a refused lock request means.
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

}  // namespace

Result<OpenedLockFile> PosixFiles::openLockFile(const Entry& config, const std::string& lockName) {
  Result<Reached> reached = reach(config);
  if (!reached) return reached.refusal();
  int at = reached->directory.as<PosixDirectory>().fd.get();
  struct stat found {};
  bool known = reached->name != "." && reached->found && S_ISREG(reached->found->st_mode);
  if (known) {
    found = *reached->found;
  } else {
    // No configuration yet (a first set-up): it will be made as the running
    // user with a new file's group and permissions in that directory.
    found.st_mode = S_IFREG | newFileModeIn(at);
    found.st_uid = effectiveUser();
    found.st_gid = newFileGroupIn(at);
  }
  // Which file system the board is on: the configuration's device, or
  // before the first set-up the directory's.
  struct stat directory {};
  dev_t device = known ? found.st_dev : fstat(at, &directory) == 0 ? directory.st_dev : 0;
  if (std::optional<std::string> home = homeLocksOfDevice(device)) {
    homeLocks_ = *home;
    return FileRefusal::locksStayHome;
  }
  HandleInfo board = infoOf(found);
  // Nonblocking, so that a FIFO under the name never holds the open.
  int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  const char* name = lockName.c_str();
  Descriptor fd(retrying([&] { return openat(at, name, flags); }));
  if (!fd && errno == ENOENT) {
    fd = Descriptor(retrying([&] { return openat(at, name, flags | O_CREAT | O_EXCL, 0600); }));
    if (fd) noteNameMade(reached->directory, lockName);
    if (!fd && errno == EEXIST) fd = Descriptor(retrying([&] { return openat(at, name, flags); }));
  }
  if (!fd) return errno == ELOOP || errno == ENXIO ? FileRefusal::notRegularFile : refusalOf(errno, true);
  struct stat lock {};
  if (fstat(fd.get(), &lock) != 0) return refusalOf(errno);
  if (!S_ISREG(lock.st_mode)) return FileRefusal::notRegularFile;
  // Another name of someone's file: the lock file's permissions may be put
  // right, which must never reach a file of his through it.
  if (refusedSecondName(Reached{reached->directory, lockName, lock, {}}, lock)) return FileRefusal::untrustedLink;
  return OpenedLockFile{keep(std::move(fd), lock), board};
}

Result<HandleInfo> PosixFiles::setAccess(const FileHandle& handle, std::optional<std::uint32_t> group,
                                         std::optional<std::uint32_t> permissions) {
  if (auto kept = open_.find(handle.number()); kept != open_.end()) kept->second.justOpened.reset();
  // Whether the group could be given shows in the description after: the
  // result can go.
  if (group) [[maybe_unused]]
    int grouped = fchown(handle.number(), static_cast<uid_t>(-1), static_cast<gid_t>(*group));
  if (permissions && fchmod(handle.number(), static_cast<mode_t>(*permissions)) != 0) return refusalOf(errno);
  struct stat status {};
  if (fstat(handle.number(), &status) != 0) return refusalOf(errno);
  return infoOf(status);
}

// An open file description lock (F_OFD_SETLK), for three reasons. It
// belongs to this descriptor alone, so closing another descriptor of the
// same file (the reading of the configuration) does not drop it, as it
// would drop a classic fcntl lock. It is a byte-range write lock on a file
// open for writing, which is what NFS (through NLM or the NFSv4 LOCK
// operation) and SMB carry to the server, so nodes on other machines see
// it; flock on a directory needs only read access and, over NFS, cannot be
// taken at all. And it needs write access to the file, so nobody who could
// not change the configuration anyway can hold the board up with it.
//
// The wait is a blocking F_OFD_SETLKW that a timer cuts off, rather than
// polling: the waiters then queue where the lock is kept (the kernel, a
// GlusterFS brick, an NFS or SMB server) and each is woken as it comes
// free, where a poller that happens to ask at the wrong moments can miss
// it for the whole wait while the others take turns.
FileRefusal PosixFiles::waitWriteLock(const FileHandle& lock, std::uint64_t milliseconds) {
  int handle = lock.number();
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (retrying([&] { return fcntl(handle, F_OFD_SETLK, &whole); }) == 0) return FileRefusal::none;
  if ((errno != EAGAIN && errno != EACCES) || milliseconds == 0) return lockRefusalOf(errno);
  // What standard output has collected goes out before a wait that may be
  // long, as before a key is read: it is there if the run ends meanwhile.
  writePendingOutput();
  // The run may have come with SIGALRM blocked, ignored or handled, a
  // timer already running, or an alarm waiting: the wait takes the signal,
  // the timer and the mask for itself and gives each back as it found it
  // (a timer it came with goes on with what it had left, less the wait), so
  // that the bound holds whatever the run inherited.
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
  int result = 0;
  int error = 0;
  do {
    result = fcntl(handle, F_OFD_SETLKW, &whole);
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

Result<HandleInfo> PosixFiles::touch(const FileHandle& handle) {
  if (auto kept = open_.find(handle.number()); kept != open_.end()) kept->second.justOpened.reset();
  struct stat status {};
  if (futimens(handle.number(), nullptr) != 0 || fstat(handle.number(), &status) != 0) return refusalOf(errno);
  return infoOf(status);
}

}  // namespace salutron
