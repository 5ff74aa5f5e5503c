// The host's own files, through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/raw_mode_posix.h"
#include "platform/walked_path_posix.h"

namespace salutron {

// Inode numbers and directory offsets past 32 bits (overlayfs, NFS, SMB, XFS)
// make the 32-bit calls fail with EOVERFLOW; a 32-bit build must ask for the
// 64-bit ones (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8, "off_t and ino_t must be 64 bits");

namespace {

// The largest block a disk channel buffers, whatever the file system prefers.
constexpr std::size_t kLargestBlock = 128 * 1024;

FileRefusal refusalOf(int error, bool creating = false) { return refusalOfError(error, creating); }

// Repeats a call that a signal interrupted before it could do anything.
template <typename Call>
decltype(auto) retrying(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

bool settledSince(const struct timespec& changed) {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed.tv_sec >= 1;
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The replacement file being written, for the SIGTERM and SIGHUP handler.
char pendingPath[PATH_MAX + 64];
volatile std::sig_atomic_t pendingSet = 0;

void markPending(const std::string& path) {
  pendingSet = 0;
  if (path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pendingSet = 1;
}

void clearPending() { pendingSet = 0; }

// The status of what the walked path leads to; a link there is not followed.
int statusAt(const WalkedPath& walked, struct stat& status) {
  if (walked.name() == ".") return fstat(walked.directory(), &status);
  if (const struct stat* entry = walked.entry()) {
    status = *entry;
    return 0;
  }
  return fstatat(walked.directory(), walked.name().c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

FileRefusal statusOf(const std::string& path, struct stat& status) {
  WalkedPath walked;
  if (FileRefusal refusal = walkPath(path, walked); refusal != FileRefusal::none) return refusal;
  if (statusAt(walked, status) != 0) return refusalOf(errno);
  return FileRefusal::none;
}

// Opens the last part of a walked path, never through a link. Opened
// without waiting, so that a FIFO cannot hold the open; a FIFO that nobody
// reads refuses a writer with ENXIO, which is told as what it is.
int openAt(const WalkedPath& walked, int flags, mode_t mode = 0) {
  int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int fd = -1;
  do {
    fd = openat(walked.directory(), walked.name().c_str(), all, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only regular files and character devices (a terminal, /dev/null, a
// printer) are read or written; a FIFO or socket could hold the run.
FileRefusal refuseIfNoFile(int fd, bool deviceAllowed, struct stat& status) {
  if (fstat(fd, &status) != 0) return refusalOf(errno);
  if (S_ISDIR(status.st_mode)) return FileRefusal::isDirectory;
  if (S_ISREG(status.st_mode) || (deviceAllowed && S_ISCHR(status.st_mode))) return FileRefusal::none;
  return FileRefusal::notRegularFile;
}

FileRefusal openRefusal(const WalkedPath& walked, int error, bool creating) {
  struct stat status{};
  if (error == ENXIO && statusAt(walked, status) == 0 && S_ISFIFO(status.st_mode))
    return FileRefusal::notRegularFile;
  return refusalOf(error, creating);
}

HandleInfo infoOf(const struct stat& status) {
  HandleInfo info;
  info.characterDevice = S_ISCHR(status.st_mode);
  info.regularFile = S_ISREG(status.st_mode);
  // Regular files take large blocks whatever the file system prefers: far
  // fewer reads and writes for a large template.
  info.blockSize = S_ISREG(status.st_mode)
                       ? kLargestBlock
                       : std::clamp<std::size_t>(static_cast<std::size_t>(status.st_blksize), 512,
                                                 kLargestBlock);
  info.device = static_cast<std::uint64_t>(status.st_dev);
  info.node = static_cast<std::uint64_t>(status.st_ino);
  info.size = static_cast<std::uint64_t>(status.st_size);
  std::tm local{};
  if (localtime_r(&status.st_mtime, &local) != nullptr)
    info.modified = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return info;
}

// A descriptor opened with O_NONBLOCK (so that a FIFO or device could not
// hold the open) goes back to blocking transfers.
void clearNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

FileRefusal writeAllAt(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return refusalOf(errno);
    if (put == 0) return FileRefusal::diskFull;
    done += static_cast<std::size_t>(put);
  }
  return FileRefusal::none;
}

// FUSE (GlusterFS, sshfs), NFS, SMB and CIFS, 9P, Ceph and AFS.
bool onTheNetwork(const struct statfs& system) {
  constexpr unsigned long kNetworkTypes[] = {0x65735546, 0x6969,     0x517B,   0xFF534D42,
                                             0xFE534D42, 0x01021997, 0xC36400, 0x5346414F,
                                             0x6B414653};
  auto type = static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) != std::end(kNetworkTypes);
}

// What a refused lock request means.
FileRefusal lockRefusalOf(int error) {
  switch (error) {
    case EAGAIN:
    case EACCES:
      return FileRefusal::sharingConflict;
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return FileRefusal::noLocks;
    default:
      return refusalOf(error);
  }
}

// Set by the timer that ends a lock wait; its handler does nothing else.
volatile std::sig_atomic_t lockWaitEnded = 0;

extern "C" void endLockWait(int) { lockWaitEnded = 1; }

class PosixFiles final : public Files {
 public:
  std::optional<std::string> workingDirectory() override { return workingDirectoryPath(); }

  // Walked as the opening will walk it, from the directories this call has
  // walked through already: only the last part is looked up.
  FileRefusal probe(const std::string& path) override {
    WalkedPath walked;
    FileRefusal refusal = walkPath(path, walked);
    if (refusal == FileRefusal::noSuchFile) return FileRefusal::noSuchDirectory;  // a part on the way
    if (refusal != FileRefusal::none) return refusal;
    return walked.name() == "." || walked.entry() != nullptr ? FileRefusal::none : FileRefusal::noSuchFile;
  }

  // A directory is read again only once it has changed, which its
  // modification time tells: one stat instead of a read of every entry. A
  // directory changed just now is not kept: its time may not show the next
  // change within the same clock tick.
  FileRefusal listDirectory(const std::string& path, std::vector<std::string>& names) override {
    // Read once per call: what the call changes in it since is noted.
    WalkedPath walked;
    std::string walkedTo = walkPath(path, walked) == FileRefusal::none ? walked.path() : std::string();
    if (const std::vector<std::string>* seen = walkedTo.empty() ? nullptr : rememberedListing(walkedTo)) {
      names = *seen;
      return FileRefusal::none;
    }
    FileRefusal refusal = listAfresh(path, names);
    if (refusal == FileRefusal::none && !walkedTo.empty()) rememberListing(walkedTo, names);
    return refusal;
  }

  FileRefusal listAfresh(const std::string& path, std::vector<std::string>& names) {
    struct stat status{};
    bool known = stat(path.c_str(), &status) == 0;
    auto listing = listings_.find(path);
    if (known && listing != listings_.end() && listing->second.node == status.st_ino &&
        listing->second.changed.tv_sec == status.st_mtim.tv_sec &&
        listing->second.changed.tv_nsec == status.st_mtim.tv_nsec) {
      names = listing->second.names;
      return FileRefusal::none;
    }
    FileRefusal refusal = readDirectory(path, names);
    if (refusal == FileRefusal::none && known && settledSince(status.st_mtim))
      listings_[path] = Listing{status.st_ino, status.st_mtim, names};
    return refusal;
  }

  FileRefusal readDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      int error = errno;
      return error == ENOENT ? FileRefusal::noSuchDirectory : refusalOf(error);
    }
    return readEntries(dir, names);
  }

  // Reads an open directory through and closes it.
  static FileRefusal readEntries(DIR* dir, std::vector<std::string>& names) {
    names.clear();
    errno = 0;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int error = errno;
    closedir(dir);
    return error == 0 ? FileRefusal::none : refusalOf(error);
  }

  // The last part is opened without a look first (the open follows no
  // link); only a link there is looked at, and followed if the rule allows.
  FileRefusal openExisting(const std::string& path, FileAccess access,
                           FileHandle& handle) override {
    WalkedPath walked;
    if (FileRefusal refusal = walkPath(path, walked, LastPart::leave); refusal != FileRefusal::none)
      return refusal;
    if (access == FileAccess::writeOnly) ignoreFileSizeSignal();
    int flags = access == FileAccess::readOnly ? O_RDONLY : O_WRONLY;
    int fd = openAt(walked, flags);
    if (fd < 0 && errno == ELOOP) {
      if (FileRefusal refusal = walkPath(path, walked); refusal != FileRefusal::none) return refusal;
      fd = openAt(walked, flags);
    }
    if (fd < 0) {
      int error = errno;
      // Gone, or replaced by another host: what was seen of it is no more.
      if (error == ENOENT || error == ESTALE) forgetNamesIn(walked.directoryPath());
      return openRefusal(walked, error, false);
    }
    // Reading takes any kind and lets the caller judge; writing refuses a
    // FIFO or socket here, before a byte could wait on it.
    struct stat status{};
    FileRefusal refusal = refuseIfNoFile(fd, true, status);
    if (refusal == FileRefusal::notRegularFile && access == FileAccess::readOnly) refusal = FileRefusal::none;
    if (refusal != FileRefusal::none) {
      ::close(fd);
      return refusal;
    }
    clearNonBlocking(fd);
    justOpened_[fd] = status;
    if (walked.name() != ".") rememberFound(walked.directoryPath(), walked.name(), status);
    handle = fd;
    return FileRefusal::none;
  }

  FileRefusal create(const std::string& path, FileHandle& handle) override {
    WalkedPath walked;
    if (FileRefusal refusal = walkPath(path, walked); refusal != FileRefusal::none) return refusal;
    if (walked.name() == ".") return FileRefusal::isDirectory;
    ignoreFileSizeSignal();
    int fd = openAt(walked, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
      int error = errno;
      forgetNamesIn(walked.directoryPath());
      return openRefusal(walked, error, true);
    }
    noteNameMade(walked.directoryPath(), walked.name());
    struct stat status{};
    if (FileRefusal refusal = refuseIfNoFile(fd, true, status); refusal != FileRefusal::none) {
      ::close(fd);
      return refusal;
    }
    clearNonBlocking(fd);
    justOpened_[fd] = status;
    handle = fd;
    return FileRefusal::none;
  }

  // The first description of a handle just opened is what the open saw: on
  // a network file system each look is a round trip to the server.
  HandleInfo describe(FileHandle handle) override {
    if (auto opened = justOpened_.find(handle); opened != justOpened_.end()) {
      HandleInfo info = infoOf(opened->second);
      justOpened_.erase(opened);
      return info;
    }
    struct stat status{};
    if (fstat(handle, &status) != 0) return HandleInfo{};
    return infoOf(status);
  }

  FileRefusal describePath(const std::string& path, HandleInfo& info) override {
    struct stat status{};
    if (FileRefusal refusal = statusOf(path, status); refusal != FileRefusal::none) return refusal;
    info = infoOf(status);
    return FileRefusal::none;
  }

  FileRefusal remove(const std::string& path) override {
    forgetAllNames();
    return unlink(path.c_str()) == 0 ? FileRefusal::none : refusalOf(errno);
  }

  FileRefusal openLockFile(const std::string& configPath, const std::string& lockName,
                           FileHandle& handle) override {
    WalkedPath config;
    if (FileRefusal refusal = walkPath(configPath, config); refusal != FileRefusal::none)
      return refusal;
    struct stat board{};
    bool known = statusAt(config, board) == 0 && S_ISREG(board.st_mode);
    if (!known) {
      // No configuration yet (a first set-up): it will be made as the running
      // user with the usual new-file permissions.
      board.st_uid = geteuid();
      board.st_gid = getegid();
      board.st_mode = S_IFREG | newFileMode();
    }
    // Nonblocking, so that a FIFO under the name never holds the open.
    int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int at = config.directory();
    const char* name = lockName.c_str();
    int fd = retrying([&] { return openat(at, name, flags); });
    if (fd < 0 && errno == ENOENT) {
      fd = retrying([&] { return openat(at, name, flags | O_CREAT | O_EXCL, 0600); });
      if (fd >= 0) noteNameMade(config.directoryPath(), lockName);
      if (fd < 0 && errno == EEXIST) fd = retrying([&] { return openat(at, name, flags); });
    }
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? FileRefusal::notRegularFile : refusalOf(errno, true);
    struct stat lock{};
    FileRefusal refusal = checkLockFile(fd, board, lock);
    if (refusal != FileRefusal::none) {
      ::close(fd);
      return refusal;
    }
    clearNonBlocking(fd);
    justOpened_[fd] = lock;
    handle = fd;
    return FileRefusal::none;
  }

  FileRefusal actForBoard(const std::string& configPath) override {
    if (geteuid() != 0) return FileRefusal::none;
    WalkedPath config;
    if (FileRefusal refusal = walkPath(configPath, config); refusal != FileRefusal::none)
      return refusal;
    struct stat directory{};
    if (fstat(config.directory(), &directory) != 0) return refusalOf(errno);
    struct stat anchor{};
    if (statusAt(config, anchor) != 0 || !S_ISREG(anchor.st_mode)) anchor = directory;
    if (anchor.st_uid == 0) {
      // Root's own board: nobody but root may change what root acts on.
      constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
      if ((anchor.st_mode & kOthersWrite) != 0 || (directory.st_mode & kOthersWrite) != 0 ||
          directory.st_uid != 0)
        return FileRefusal::accessDenied;
      return FileRefusal::none;
    }
    return becomeOwner(anchor.st_uid, anchor.st_gid) ? FileRefusal::none : FileRefusal::accessDenied;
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
  FileRefusal waitWriteLock(FileHandle handle, std::uint64_t milliseconds) override {
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (retrying([&] { return fcntl(handle, F_OFD_SETLK, &whole); }) == 0) return FileRefusal::none;
    if ((errno != EAGAIN && errno != EACCES) || milliseconds == 0) return lockRefusalOf(errno);
    struct sigaction ending{}, found{};
    ending.sa_handler = endLockWait;  // without SA_RESTART: the wait returns EINTR
    sigemptyset(&ending.sa_mask);
    lockWaitEnded = 0;
    sigaction(SIGALRM, &ending, &found);
    // Repeating, so that an alarm that came just before the wait began is
    // followed by another that ends it.
    struct itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    timer.it_interval.tv_usec = 50'000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    int result = 0;
    int error = 0;
    do {
      result = fcntl(handle, F_OFD_SETLKW, &whole);
      error = errno;
    } while (result != 0 && error == EINTR && !lockWaitEnded);
    struct itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &found, nullptr);
    if (result == 0) return FileRefusal::none;
    return error == EINTR ? FileRefusal::sharingConflict : lockRefusalOf(error);
  }

  // Only a network file system can hold names that another host has
  // changed; a local one is not read at all, however large the directory.
  // Through the directory's handle that the call keeps: the path is not
  // looked up again on the way.
  FileRefusal renewNames(const std::string& directory) override {
    WalkedPath walked;
    if (FileRefusal refusal = walkPath(joinedPath(directory, "."), walked); refusal != FileRefusal::none)
      return refusal;
    forgetNamesIn(walked.path());
    struct statfs system{};
    if (fstatfs(walked.directory(), &system) != 0 || !onTheNetwork(system)) return FileRefusal::none;
    int fd = openat(walked.directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return refusalOf(errno);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return refusalOf(errno);
    }
    std::vector<std::string> names;
    return readEntries(dir, names);
  }

  std::uint64_t steadyMilliseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  }

  void pause(std::uint32_t milliseconds) override {
    timespec rest{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }

  FileRefusal switchToRaw(FileHandle handle) override {
    if (!isatty(handle)) return FileRefusal::none;
    return posix::enterDeviceRawMode(handle) ? FileRefusal::none : FileRefusal::deviceIo;
  }

  void restoreModes(FileHandle handle) override { posix::leaveDeviceRawMode(handle); }

  TransferResult read(FileHandle handle, char* buffer, std::size_t size) override {
    ssize_t got = retrying([&] { return ::read(handle, buffer, size); });
    if (got < 0) return {0, refusalOf(errno)};
    return {static_cast<std::size_t>(got), FileRefusal::none};
  }

  TransferResult write(FileHandle handle, const char* bytes, std::size_t size) override {
    justOpened_.erase(handle);
    std::size_t done = 0;
    while (done < size) {
      ssize_t put = ::write(handle, bytes + done, size - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return {done, refusalOf(errno)};
      }
      if (put == 0) break;
      done += static_cast<std::size_t>(put);
    }
    return {done, FileRefusal::none};
  }

  FileRefusal cutHere(FileHandle handle) override {
    justOpened_.erase(handle);
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0) return refusalOf(errno);
    if (retrying([&] { return ftruncate(handle, here); }) != 0) return refusalOf(errno);
    return FileRefusal::none;
  }

  FileRefusal close(FileHandle handle) override {
    justOpened_.erase(handle);
    restoreModes(handle);
    // Linux releases the descriptor even when close reports an error, so
    // it is never retried.
    if (::close(handle) != 0 && errno != EINTR) return refusalOf(errno);
    return FileRefusal::none;
  }

  FileHandle standardInput() override { return STDIN_FILENO; }

  FileRefusal beginReplacement(const std::string& target, Replacement& replacement) override {
    ignoreFileSizeSignal();
    WalkedPath walked;
    if (FileRefusal refusal = walkPath(target, walked); refusal != FileRefusal::none) return refusal;
    struct stat status{};
    if (walked.name() == "." || (statusAt(walked, status) == 0 && S_ISDIR(status.st_mode)))
      return FileRefusal::isDirectory;
    // One fixed hidden name per target (short, so that even a long target
    // leaves room for it): the next holder of the lock reuses what a killed
    // run left, so normally at most one is ever found. Removed and made anew
    // rather than opened, so that whatever another user put under the name
    // is never written through; a name that cannot be taken back (another
    // user's, in a sticky directory, or a directory) gives way to one made
    // up for this run, so that no planted name fails a call.
    std::string base = "." + walked.name().substr(0, 32);
    std::string newName = base + ".new";
    int at = walked.directory();
    int fd = -1;
    std::random_device random;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      if (attempt >= 3) newName = base + "." + std::to_string(random() % 1000000) + ".new";
      markPending(joinedPath(walked.directoryPath(), newName));
      if (attempt < 3) unlinkat(at, newName.c_str(), 0);
      fd = retrying([&] {
        return openat(at, newName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fd < 0 && errno != EEXIST) break;  // EEXIST: taken; try again, then elsewhere
    }
    // A name taken back, or one made up, is more than the call keeps track of.
    if (fd < 0 || newName != base + ".new") forgetNamesIn(walked.directoryPath());
    if (fd < 0) {
      int error = errno;
      clearPending();
      return refusalOf(error, true);
    }
    noteNameMade(walked.directoryPath(), newName);
    // Its description, and its owner and group until the commit changes them.
    struct stat made{};
    if (fstat(fd, &made) == 0) justOpened_[fd] = made_[fd] = made;
    replacement.handle = fd;
    replacement.newPath = joinedPath(walked.directoryPath(), newName);
    replacement.targetPath = walked.path();
    replacement.directory = walked.release();
    return FileRefusal::none;
  }

  FileRefusal commitReplacement(const Replacement& replacement) override {
    int fd = replacement.handle;
    int at = replacement.directory;
    std::string newName = lastPartOf(replacement.newPath);
    std::string targetName = lastPartOf(replacement.targetPath);
    bool inPlace = false;
    FileRefusal refusal = FileRefusal::none;
    if (replacement.stamp) stamp(fd, *replacement.stamp);
    if (retrying([&] { return fsync(fd); }) != 0) refusal = refusalOf(errno);
    justOpened_.erase(fd);
    struct stat ours {};
    bool known = false;
    if (auto made = made_.find(fd); made != made_.end()) {
      ours = made->second;
      known = true;
      made_.erase(made);
    }
    if (refusal == FileRefusal::none) refusal = giveOldAttributes(fd, at, targetName, inPlace, ours, known);
    if (refusal == FileRefusal::none && inPlace)
      refusal = rewriteInPlace(fd, at, targetName, replacement.stamp);
    if (!known) known = fstat(fd, &ours) == 0;
    if (::close(fd) != 0 && errno != EINTR && refusal == FileRefusal::none)
      refusal = refusalOf(errno);
    // Where the file system keeps no locks, another run may have taken the
    // fixed name for a new file of its own: that one is never renamed in,
    // nor removed, by this run.
    if (refusal == FileRefusal::none && !inPlace && known && !nameLeadsTo(at, newName, ours))
      refusal = FileRefusal::sharingConflict;
    if (refusal == FileRefusal::none && !inPlace &&
        renameat(at, newName.c_str(), at, targetName.c_str()) != 0)
      refusal = refusalOf(errno);
    if ((refusal != FileRefusal::none || inPlace) && (!known || nameLeadsTo(at, newName, ours)))
      unlinkat(at, newName.c_str(), 0);
    clearPending();
    std::string directory = parentOf(replacement.newPath);
    if (refusal != FileRefusal::none) {
      forgetNamesIn(directory);
    } else {
      noteNameGone(directory, newName);
      noteNameMade(directory, targetName);
    }
    if (refusal == FileRefusal::none && !inPlace) {
      // The rename reaches the medium with the directory. The old file is
      // gone by now, but a run that cannot make the change last must say so.
      // File systems that cannot sync a directory (EINVAL) have nothing to
      // report.
      int dir = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        if (fsync(dir) != 0 && errno != EINVAL && errno != EROFS) refusal = FileRefusal::deviceIo;
        ::close(dir);
      }
    }
    ::close(at);
    return refusal;
  }

  void abandonReplacement(const Replacement& replacement) override {
    justOpened_.erase(replacement.handle);
    made_.erase(replacement.handle);
    std::string newName = lastPartOf(replacement.newPath);
    int at = replacement.directory;
    struct stat file {};
    bool ours = replacement.handle == kNoHandle ||
                (fstat(replacement.handle, &file) == 0 && nameLeadsTo(at, newName, file));
    if (replacement.handle != kNoHandle) ::close(replacement.handle);
    if (ours) unlinkat(at, newName.c_str(), 0);
    if (ours) noteNameGone(parentOf(replacement.newPath), newName);
    if (at >= 0) ::close(at);
    clearPending();
  }

 private:
  // Whether `name` in `directory` still names this very file (not one made
  // under the same name since).
  static bool nameLeadsTo(int directory, const std::string& name, const struct stat& file) {
    struct stat named {};
    return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == file.st_dev && named.st_ino == file.st_ino;
  }

  // Root acts for the whole call as the configuration's owner, with its
  // group and the owner's own groups: nothing the owner could not read or
  // write himself is read or written for him. For good, so that nothing
  // the call meets later can give root back.
  static bool becomeOwner(uid_t uid, gid_t gid) {
    bool grouped = false;
    if (const passwd* owner = getpwuid(uid)) grouped = initgroups(owner->pw_name, gid) == 0;
    if (!grouped && setgroups(1, &gid) != 0) return false;
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return false;
    return geteuid() == uid && getegid() == gid;
  }

  // Dates the file with the writer's own reading, so that the date it shows
  // is that of the call rather than of a file server's clock.
  static void stamp(int fd, const ClockReading& moment) {
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(moment.epochSeconds),
                                 static_cast<long>(moment.epochNanoseconds)}};
    futimens(fd, times);
  }

  // Only the board's users may open the lock file: no permission for others,
  // a group that may open it only when it is the configuration's own and the
  // configuration is group-writable, and an owner who is a board user (or
  // root). The running user's own file is put right instead of refused.
  static FileRefusal checkLockFile(int fd, const struct stat& board, struct stat& lock) {
    if (fstat(fd, &lock) != 0) return refusalOf(errno);
    if (!S_ISREG(lock.st_mode)) return FileRefusal::notRegularFile;
    bool groupWrites = (board.st_mode & S_IWGRP) != 0;
    mode_t wanted = S_IRUSR | S_IWUSR | (groupWrites ? S_IRGRP | S_IWGRP : 0);
    bool boardUser = lock.st_uid == 0 || lock.st_uid == board.st_uid ||
                     (groupWrites && lock.st_gid == board.st_gid);
    bool sound = boardUser && (lock.st_mode & S_IRWXO) == 0 &&
                 ((lock.st_mode & S_IRWXG) == 0 || (groupWrites && lock.st_gid == board.st_gid));
    if (lock.st_uid != geteuid()) return sound ? FileRefusal::none : FileRefusal::accessDenied;
    if (lock.st_gid == board.st_gid && (lock.st_mode & 07777) == wanted) return FileRefusal::none;
    if (lock.st_gid != board.st_gid)
      [[maybe_unused]] int grouped = fchown(fd, static_cast<uid_t>(-1), board.st_gid);
    if ((lock.st_mode & 07777) != wanted && fchmod(fd, wanted) != 0) return refusalOf(errno);
    if (fstat(fd, &lock) != 0) return refusalOf(errno);
    // A group it could not be given (the running user is no member) is left
    // without any permission.
    if (lock.st_gid != board.st_gid && (lock.st_mode & S_IRWXG) != 0 &&
        fchmod(fd, S_IRUSR | S_IWUSR) != 0)
      return refusalOf(errno);
    return FileRefusal::none;
  }

  // A write past the file-size limit then fails (EFBIG, a full disk: 61)
  // instead of killing the run halfway with SIGXFSZ.
  static void ignoreFileSizeSignal() {
    static bool ignored = false;
    if (!ignored) signal(SIGXFSZ, SIG_IGN);
    ignored = true;
  }

  // Gives the new file the owner, group and permission bits of the file it
  // replaces: the group whenever the writer belongs to it, the owner too
  // when the writer is root. `inPlace` tells that it could not get all
  // three, so that renaming it in would lock other nodes out.
  // The target is looked up by name once more just before the rename: on a
  // network client that renews the name, which the rename then meets.
  // `made`, when `known`, is what the new file was at its making; it is
  // left as what it is afterwards, or not known.
  static FileRefusal giveOldAttributes(int fd, int at, const std::string& target, bool& inPlace,
                                       struct stat& made, bool& known) {
    struct stat old{};
    if (fstatat(at, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
      known = false;
      return fchmod(fd, newFileMode()) == 0 ? FileRefusal::none : refusalOf(errno);
    }
    if (!known && fstat(fd, &made) != 0) return refusalOf(errno);
    known = false;
    if (geteuid() == 0) {
      if (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        [[maybe_unused]] int owned = fchown(fd, old.st_uid, old.st_gid);
    } else if (made.st_gid != old.st_gid) {
      [[maybe_unused]] int grouped = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return refusalOf(errno);
    if (fstat(fd, &made) != 0) return refusalOf(errno);
    known = true;
    inPlace = made.st_uid != old.st_uid || made.st_gid != old.st_gid ||
              (made.st_mode & 07777) != (old.st_mode & 07777);
    return FileRefusal::none;
  }

  // Writes the new file's bytes over the target itself, which keeps its
  // owner, group and bits. The room is taken first, so that a full disk
  // fails before a byte of the old content is touched; the old tail is cut
  // off last, so that a run killed halfway leaves the new lines complete
  // with, at worst, old bytes after them.
  static FileRefusal rewriteInPlace(int fd, int at, const std::string& target,
                                    const std::optional<ClockReading>& moment) {
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) return refusalOf(errno);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 ? FileRefusal::deviceIo : refusalOf(errno);
      got += static_cast<std::size_t>(n);
    }
    int out = retrying([&] {
      return openat(at, target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    });
    if (out < 0) return refusalOf(errno);
    FileRefusal refusal = FileRefusal::none;
    struct stat status{};
    if (fstat(out, &status) != 0 || !S_ISREG(status.st_mode)) refusal = FileRefusal::notRegularFile;
    if (refusal == FileRefusal::none && size > status.st_size) {
      int error = posix_fallocate(out, 0, size);
      if (error != 0 && error != EOPNOTSUPP && error != EINVAL) refusal = refusalOf(error);
    }
    if (refusal == FileRefusal::none) refusal = writeAllAt(out, bytes);
    if (refusal == FileRefusal::none && retrying([&] { return ftruncate(out, size); }) != 0)
      refusal = refusalOf(errno);
    if (refusal == FileRefusal::none && moment) stamp(out, *moment);
    if (refusal == FileRefusal::none && retrying([&] { return fsync(out); }) != 0)
      refusal = refusalOf(errno);
    ::close(out);
    return refusal;
  }

  struct Listing {
    ino_t node;
    struct timespec changed;
    std::vector<std::string> names;
  };
  std::map<std::string, Listing> listings_;
  std::map<int, struct stat> justOpened_;  // handles not yet described since their open
  std::map<int, struct stat> made_;        // replacements begun, as they were made
};

PosixFiles hostFiles;
Files* activeFiles = &hostFiles;

}  // namespace

Files& files() { return *activeFiles; }

Files*& filesSlot() { return activeFiles; }

void removePendingReplacement() noexcept {
  if (pendingSet) unlink(pendingPath);
}

}  // namespace salutron
