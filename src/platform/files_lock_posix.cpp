// The board's lock file, its lock and the waits it takes.
#include "platform/files_posix.h"
#include "platform/home_locks_posix.h"
#include "platform/terminal_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_turns_posix.h"
#include "platform/lock_wait_posix.h"

namespace salutron {

using namespace posix;

namespace {

// The holder's record: its host and process, at the start of the lock
// file, always this long, so that a shorter one covers a longer.
constexpr std::size_t kRecordSize = 64;

// The host as the holder's record names it.
std::string thisHostName() {
  constexpr std::size_t kLongestHostPart = 40;
  return shortHostName(kLongestHostPart);
}

// Who holds the lock now, for a call that waited in vain to tell: "HOST
// PID", then blanks and a line end.
void recordHolder(int fd) {
  std::string record = thisHostName() + " " + std::to_string(getpid());
  record.resize(kRecordSize - 1, ' ');
  record += '\n';
  // Only ever read to name a holder: a record not written names the one before.
  [[maybe_unused]] ssize_t written = pwrite(fd, record.data(), record.size(), 0);
}

}  // namespace

Result<OpenedLockFile> PosixFiles::openLockFile(const Entry& config, const std::string& lockName) {
  Result<Reached> reached = reach(config);
  if (!reached) return reached.refusal();
  int at = reached->directory.as<PosixDirectory>().fd.get();
  struct stat found {};
  bool known = reached->name != "." && reached->found && S_ISREG(reached->found->st_mode);
  // Which file system the board is on: the configuration's device, or
  // before the first set-up the directory's.
  dev_t device = 0;
  if (known) {
    found = *reached->found;
    device = found.st_dev;
  } else {
    // No configuration yet (a first set-up): it will be made as the running
    // user with a new file's group and permissions in that directory (one
    // that cannot be described is taken for no group's board).
    struct stat directory {};
    fstat(at, &directory);
    found.st_mode = S_IFREG | newFileModeIn(directory);
    found.st_uid = effectiveUser();
    found.st_gid = newFileGroupIn(directory);
    device = directory.st_dev;
  }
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
// not change the configuration anyway can hold the board up with it. How
// the wait goes is lock_wait_posix.h's.
FileRefusal PosixFiles::waitWriteLock(const FileHandle& lock, std::uint64_t milliseconds) {
  int handle = lock.number();
  std::optional<HostTurns> host;
  if (lockKeptElsewhere(handle)) host.emplace(handle);
  bool holderHere = host && host->holderHere();
  if (int error = tryBoardLock(handle); error != 0) {
    if ((error != EAGAIN && error != EACCES) || milliseconds == 0) return lockRefusalOf(error);
    // What standard output has collected goes out before a wait that may be
    // long, as before a key is read: it is there if the run ends meanwhile.
    writePendingOutput();
    FileRefusal refusal =
        host ? askForBoardLock(handle, milliseconds, *host, holderHere) : blockForBoardLock(handle, milliseconds);
    if (refusal != FileRefusal::none) return refusal;
  } else if (host) {
    host->took(holderHere);
  }
  if (auto kept = open_.find(handle); host && kept != open_.end()) kept->second.hostFile = host->release();
  recordHolder(handle);
  return FileRefusal::none;
}

// Asked of the file system once a call with the other files on its device.
bool PosixFiles::lockKeptElsewhere(int number) {
  auto kept = open_.find(number);
  return kept != open_.end() && onTheNetwork(number, kept->second.device);
}

LockHolder PosixFiles::lockHolder(const FileHandle& lock) {
  LockHolder holder;
  holder.keptElsewhere = lockKeptElsewhere(lock.number());
  char record[kRecordSize] = {};
  ssize_t got = pread(lock.number(), record, kRecordSize, 0);
  if (got <= 0) return holder;
  std::string text(record, static_cast<std::size_t>(got));
  std::size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string::npos) return holder;
  std::size_t digits = text.find_first_not_of("0123456789", blank + 1);
  if (digits == std::string::npos || digits == blank + 1 || digits - blank - 1 > 9) return holder;
  holder.host = text.substr(0, blank);
  holder.process = static_cast<std::uint32_t>(std::stoul(text.substr(blank + 1, digits - blank - 1)));
  holder.thisHost = holder.host == thisHostName();
  holder.running = holder.thisHost && (kill(static_cast<pid_t>(holder.process), 0) == 0 || errno == EPERM);
  return holder;
}

Result<HandleInfo> PosixFiles::touch(const FileHandle& handle) {
  if (auto kept = open_.find(handle.number()); kept != open_.end()) kept->second.justOpened.reset();
  struct stat status {};
  if (futimens(handle.number(), nullptr) != 0 || fstat(handle.number(), &status) != 0) return refusalOf(errno);
  return infoOf(status);
}

}  // namespace salutron
