// The host's own files, through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/files.h"
#include "platform/host_path.h"
#include "platform/raw_mode_posix.h"
#include "platform/trusted_path_posix.h"

namespace salutron {
namespace {

// The largest block a disk channel buffers, whatever the file system prefers.
constexpr std::size_t kLargestBlock = 128 * 1024;

// `creating`: ENOSPC and EDQUOT then mean that no new name could be made,
// rather than that there is no room for data.
FileRefusal refusalOf(int error, bool creating = false) {
  switch (error) {
    case ENOENT:
      return FileRefusal::noSuchFile;
    case ENOTDIR:
      return FileRefusal::noSuchDirectory;
    case EACCES:
    case EPERM:
      return FileRefusal::accessDenied;
    case EISDIR:
      return FileRefusal::isDirectory;
    case EROFS:
      return FileRefusal::writeProtected;
    case EMFILE:
    case ENFILE:
      return FileRefusal::tooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return creating ? FileRefusal::noDirectoryEntry : FileRefusal::diskFull;
    case EFBIG:
      return FileRefusal::diskFull;
    case EIO:
      return FileRefusal::deviceIo;
    case ENXIO:
    case ENODEV:
      return FileRefusal::noSuchDevice;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
      return FileRefusal::sharingConflict;
    case ELOOP:
      // Root opens the last part of a checked path without following a
      // link: one that appeared there since is refused like any other.
      return trustedOpenFlags() != 0 ? FileRefusal::untrustedLink : FileRefusal::other;
    default:
      return FileRefusal::other;
  }
}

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

FileRefusal statusOf(const std::string& path, struct stat& status) {
  std::string real;
  if (FileRefusal refusal = trustedPath(path, real); refusal != FileRefusal::none) return refusal;
  if (stat(real.c_str(), &status) != 0) return refusalOf(errno);
  return FileRefusal::none;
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

class PosixFiles final : public Files {
 public:
  std::optional<std::string> workingDirectory() override {
    std::string buffer(PATH_MAX, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
    buffer.resize(buffer.find('\0'));
    return buffer;
  }

  FileRefusal probe(const std::string& path) override {
    struct stat status{};
    if (fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return FileRefusal::none;
    return refusalOf(errno);
  }

  // A directory is read again only once it has changed, which its
  // modification time tells: one stat instead of a read of every entry. A
  // directory changed just now is not kept: its time may not show the next
  // change within the same clock tick.
  FileRefusal listDirectory(const std::string& path, std::vector<std::string>& names) override {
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
    errno = 0;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int error = errno;
    closedir(dir);
    return error == 0 ? FileRefusal::none : refusalOf(error);
  }

  FileRefusal openExisting(const std::string& path, FileAccess access,
                           FileHandle& handle) override {
    std::string real;
    if (FileRefusal refusal = trustedPath(path, real); refusal != FileRefusal::none) return refusal;
    if (access == FileAccess::writeOnly) ignoreFileSizeSignal();
    // A FIFO would hold an open for reading until a writer came.
    int flags = (access == FileAccess::readOnly ? O_RDONLY | O_NONBLOCK : O_WRONLY) | O_NOCTTY |
                O_CLOEXEC | trustedOpenFlags();
    int fd = retrying([&] { return ::open(real.c_str(), flags); });
    if (fd < 0) return refusalOf(errno);
    struct stat status{};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(fd);
      return FileRefusal::isDirectory;
    }
    if (access == FileAccess::readOnly) clearNonBlocking(fd);
    handle = fd;
    return FileRefusal::none;
  }

  FileRefusal create(const std::string& path, FileHandle& handle) override {
    std::string real;
    if (FileRefusal refusal = trustedPath(path, real); refusal != FileRefusal::none) return refusal;
    ignoreFileSizeSignal();
    int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | trustedOpenFlags();
    int fd = retrying([&] { return ::open(real.c_str(), flags, 0666); });
    if (fd < 0) return refusalOf(errno, true);
    handle = fd;
    return FileRefusal::none;
  }

  HandleInfo describe(FileHandle handle) override {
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
    return unlink(path.c_str()) == 0 ? FileRefusal::none : refusalOf(errno);
  }

  FileRefusal openLockFile(const std::string& configPath, const std::string& lockName,
                           FileHandle& handle) override {
    std::string config;
    if (FileRefusal refusal = trustedPath(configPath, config); refusal != FileRefusal::none)
      return refusal;
    if (char* real = realpath(config.c_str(), nullptr)) {
      config = real;
      std::free(real);
    }
    struct stat board{};
    bool known = stat(config.c_str(), &board) == 0 && S_ISREG(board.st_mode);
    if (!known) {
      // No configuration yet (a first set-up): it will be made as the running
      // user with the usual new-file permissions.
      board.st_uid = geteuid();
      board.st_gid = getegid();
      board.st_mode = S_IFREG | newFileMode();
    }
    std::string path = joinedPath(parentOf(config), lockName);
    // Nonblocking, so that a FIFO under the name never holds the open.
    int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int fd = retrying([&] { return ::open(path.c_str(), flags); });
    if (fd < 0 && errno == ENOENT) {
      fd = retrying([&] { return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600); });
      if (fd < 0 && errno == EEXIST) fd = retrying([&] { return ::open(path.c_str(), flags); });
    }
    if (fd < 0) return errno == ELOOP ? FileRefusal::notRegularFile : refusalOf(errno, true);
    FileRefusal refusal = checkLockFile(fd, board);
    if (refusal != FileRefusal::none) {
      ::close(fd);
      return refusal;
    }
    clearNonBlocking(fd);
    handle = fd;
    return FileRefusal::none;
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
  FileRefusal tryWriteLock(FileHandle handle) override {
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (retrying([&] { return fcntl(handle, F_OFD_SETLK, &whole); }) == 0) return FileRefusal::none;
    switch (errno) {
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
        return refusalOf(errno);
    }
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
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0) return refusalOf(errno);
    if (retrying([&] { return ftruncate(handle, here); }) != 0) return refusalOf(errno);
    return FileRefusal::none;
  }

  FileRefusal close(FileHandle handle) override {
    restoreModes(handle);
    // Linux releases the descriptor even when close reports an error, so
    // it is never retried.
    if (::close(handle) != 0 && errno != EINTR) return refusalOf(errno);
    return FileRefusal::none;
  }

  FileHandle standardInput() override { return STDIN_FILENO; }

  FileRefusal beginReplacement(const std::string& target, Replacement& replacement) override {
    ignoreFileSizeSignal();
    std::string finalPath;
    if (FileRefusal refusal = trustedPath(target, finalPath); refusal != FileRefusal::none)
      return refusal;
    if (char* real = realpath(finalPath.c_str(), nullptr)) {
      finalPath = real;
      std::free(real);
    }
    struct stat status{};
    if (stat(finalPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      return FileRefusal::isDirectory;
    // One fixed hidden name per target (short, so that even a long target
    // leaves room for it): the next holder of the lock reuses what a killed
    // run left, so at most one is ever found. Removed and made anew rather
    // than opened, so that whatever another user put under the name is
    // never written through.
    std::string newPath = parentOf(finalPath) + "/." + lastPartOf(finalPath).substr(0, 32) + ".new";
    markPending(newPath);
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      unlink(newPath.c_str());
      fd = retrying([&] {
        return ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fd < 0 && errno != EEXIST) break;  // EEXIST: another unlocked run, try again
    }
    if (fd < 0) {
      int error = errno;
      clearPending();
      return refusalOf(error, true);
    }
    replacement.handle = fd;
    replacement.newPath = newPath;
    replacement.targetPath = finalPath;
    return FileRefusal::none;
  }

  FileRefusal commitReplacement(const Replacement& replacement) override {
    int fd = replacement.handle;
    bool inPlace = false;
    FileRefusal refusal = FileRefusal::none;
    if (replacement.stamp) stamp(fd, *replacement.stamp);
    if (retrying([&] { return fsync(fd); }) != 0) refusal = refusalOf(errno);
    if (refusal == FileRefusal::none) refusal = giveOldAttributes(fd, replacement.targetPath, inPlace);
    if (refusal == FileRefusal::none && inPlace)
      refusal = rewriteInPlace(fd, replacement.targetPath, replacement.stamp);
    struct stat ours {};
    bool known = fstat(fd, &ours) == 0;
    if (::close(fd) != 0 && errno != EINTR && refusal == FileRefusal::none)
      refusal = refusalOf(errno);
    // Where the file system keeps no locks, another run may have taken the
    // fixed name for a new file of its own: that one is never renamed in,
    // nor removed, by this run.
    if (refusal == FileRefusal::none && !inPlace && known && !nameLeadsTo(replacement.newPath, ours))
      refusal = FileRefusal::sharingConflict;
    if (refusal == FileRefusal::none && !inPlace &&
        rename(replacement.newPath.c_str(), replacement.targetPath.c_str()) != 0)
      refusal = refusalOf(errno);
    if ((refusal != FileRefusal::none || inPlace) && (!known || nameLeadsTo(replacement.newPath, ours)))
      unlink(replacement.newPath.c_str());
    clearPending();
    if (refusal != FileRefusal::none || inPlace) return refusal;
    // The rename reaches the medium with the directory. The old file is gone
    // by now, but a run that cannot make the change last must say so. File
    // systems that cannot sync a directory (EINVAL) have nothing to report.
    int dir = ::open(parentOf(replacement.targetPath).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      if (fsync(dir) != 0 && errno != EINVAL && errno != EROFS) refusal = FileRefusal::deviceIo;
      ::close(dir);
    }
    return refusal;
  }

  void abandonReplacement(const Replacement& replacement) override {
    bool ours = replacement.handle == kNoHandle || nameLeadsTo(replacement.newPath, replacement.handle);
    if (replacement.handle != kNoHandle) ::close(replacement.handle);
    if (ours) unlink(replacement.newPath.c_str());
    clearPending();
  }

 private:
  // Whether `path` still names this very file (not one made under the same
  // name since).
  static bool nameLeadsTo(const std::string& path, const struct stat& file) {
    struct stat named {};
    return lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino;
  }
  static bool nameLeadsTo(const std::string& path, int fd) {
    struct stat file {};
    return fstat(fd, &file) == 0 && nameLeadsTo(path, file);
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
  static FileRefusal checkLockFile(int fd, const struct stat& board) {
    struct stat lock{};
    if (fstat(fd, &lock) != 0) return refusalOf(errno);
    if (!S_ISREG(lock.st_mode)) return FileRefusal::notRegularFile;
    bool groupWrites = (board.st_mode & S_IWGRP) != 0;
    mode_t wanted = S_IRUSR | S_IWUSR | (groupWrites ? S_IRGRP | S_IWGRP : 0);
    bool boardUser = lock.st_uid == 0 || lock.st_uid == board.st_uid ||
                     (groupWrites && lock.st_gid == board.st_gid);
    bool sound = boardUser && (lock.st_mode & S_IRWXO) == 0 &&
                 ((lock.st_mode & S_IRWXG) == 0 || (groupWrites && lock.st_gid == board.st_gid));
    if (lock.st_uid != geteuid()) return sound ? FileRefusal::none : FileRefusal::accessDenied;
    if (lock.st_gid != board.st_gid) [[maybe_unused]] int grouped = fchown(fd, static_cast<uid_t>(-1), board.st_gid);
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
  static FileRefusal giveOldAttributes(int fd, const std::string& target, bool& inPlace) {
    struct stat old{};
    if (stat(target.c_str(), &old) != 0)
      return fchmod(fd, newFileMode()) == 0 ? FileRefusal::none : refusalOf(errno);
    struct stat made{};
    if (fstat(fd, &made) != 0) return refusalOf(errno);
    if (geteuid() == 0) {
      if (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        [[maybe_unused]] int owned = fchown(fd, old.st_uid, old.st_gid);
    } else if (made.st_gid != old.st_gid) {
      [[maybe_unused]] int grouped = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return refusalOf(errno);
    if (fstat(fd, &made) != 0) return refusalOf(errno);
    inPlace = made.st_uid != old.st_uid || made.st_gid != old.st_gid ||
              (made.st_mode & 07777) != (old.st_mode & 07777);
    return FileRefusal::none;
  }

  // Writes the new file's bytes over the target itself, which keeps its
  // owner, group and bits. The room is taken first, so that a full disk
  // fails before a byte of the old content is touched; the old tail is cut
  // off last, so that a run killed halfway leaves the new lines complete
  // with, at worst, old bytes after them.
  static FileRefusal rewriteInPlace(int fd, const std::string& target,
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
      return ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | trustedOpenFlags());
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
