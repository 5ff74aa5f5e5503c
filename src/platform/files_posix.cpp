// The host's own files, through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <ctime>
#include <map>

#include "platform/files.h"
#include "platform/raw_mode_posix.h"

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
    default:
      return FileRefusal::other;
  }
}

std::string directoryPart(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastPart(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
    int flags = (access == FileAccess::readOnly ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_CLOEXEC;
    int fd = retrying([&] { return ::open(path.c_str(), flags); });
    if (fd < 0) return refusalOf(errno);
    struct stat status{};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(fd);
      return FileRefusal::isDirectory;
    }
    handle = fd;
    return FileRefusal::none;
  }

  FileRefusal create(const std::string& path, FileHandle& handle) override {
    int fd = retrying(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); });
    if (fd < 0) return refusalOf(errno, true);
    handle = fd;
    return FileRefusal::none;
  }

  HandleInfo describe(FileHandle handle) override {
    HandleInfo info;
    struct stat status{};
    if (fstat(handle, &status) != 0) return info;
    info.characterDevice = S_ISCHR(status.st_mode);
    // Regular files take large blocks whatever the file system prefers: far
    // fewer reads and writes for a large template.
    info.blockSize = S_ISREG(status.st_mode) ? kLargestBlock
                                             : std::clamp<std::size_t>(static_cast<std::size_t>(status.st_blksize),
                                                                       512, kLargestBlock);
    info.device = static_cast<std::uint64_t>(status.st_dev);
    info.node = static_cast<std::uint64_t>(status.st_ino);
    return info;
  }

  std::optional<CalendarDate> modifiedDate(const std::string& path) override {
    struct stat status{};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  FileRefusal switchToRaw(FileHandle handle) override {
    termios modes{};
    if (!isatty(handle)) return FileRefusal::none;
    if (!posix::enterRawMode(handle, modes)) return FileRefusal::deviceIo;
    savedModes_[handle] = modes;
    return FileRefusal::none;
  }

  void restoreModes(FileHandle handle) override {
    auto saved = savedModes_.find(handle);
    if (saved == savedModes_.end()) return;
    posix::leaveRawMode(handle, saved->second);
    savedModes_.erase(saved);
  }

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
    std::string finalPath = target;
    if (char* real = realpath(target.c_str(), nullptr)) {
      finalPath = real;
      std::free(real);
    }
    struct stat status{};
    if (stat(finalPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      return FileRefusal::isDirectory;
    // A short hidden name, so that even a long target leaves room for it.
    std::string pattern =
        directoryPart(finalPath) + "/." + lastPart(finalPath).substr(0, 32) + ".XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return refusalOf(errno, true);
    replacement.handle = fd;
    replacement.newPath = pattern;
    replacement.targetPath = finalPath;
    return FileRefusal::none;
  }

  FileRefusal commitReplacement(const Replacement& replacement) override {
    FileRefusal refusal = finishNewFile(replacement);
    if (refusal == FileRefusal::none &&
        rename(replacement.newPath.c_str(), replacement.targetPath.c_str()) != 0)
      refusal = refusalOf(errno);
    if (refusal != FileRefusal::none) {
      unlink(replacement.newPath.c_str());
      return refusal;
    }
    // The rename itself reaches the medium with the directory; the old file
    // is gone by now, so a refusal here changes nothing that could be undone.
    int dir = ::open(directoryPart(replacement.targetPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
    return FileRefusal::none;
  }

  void abandonReplacement(const Replacement& replacement) override {
    if (replacement.handle != kNoHandle) ::close(replacement.handle);
    unlink(replacement.newPath.c_str());
  }

 private:
  // Syncs the new file, gives it the owner and permission bits of the file it
  // replaces (or the usual new-file bits), and closes it.
  static FileRefusal finishNewFile(const Replacement& replacement) {
    int fd = replacement.handle;
    FileRefusal refusal = FileRefusal::none;
    if (retrying([&] { return fsync(fd); }) != 0) refusal = refusalOf(errno);
    if (refusal == FileRefusal::none) {
      struct stat old{};
      mode_t mode = newFileMode();
      if (stat(replacement.targetPath.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        // Only root may give the file away; for anyone else it stays
        // theirs, which is no reason to keep the old content.
        [[maybe_unused]] int owned = fchown(fd, old.st_uid, old.st_gid);
      }
      if (fchmod(fd, mode) != 0) refusal = refusalOf(errno);
    }
    if (::close(fd) != 0 && errno != EINTR && refusal == FileRefusal::none)
      refusal = refusalOf(errno);
    return refusal;
  }

  std::map<FileHandle, termios> savedModes_;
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

}  // namespace salutron
