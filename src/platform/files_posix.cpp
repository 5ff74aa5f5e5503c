// The host's own files, through POSIX calls: the one instance behind
// files(), the shared helpers, a handle's description and its transfers.
#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#include "platform/directory_names.h"
#include "platform/raw_mode_posix.h"

namespace salutron {

// Inode numbers and directory offsets past 32 bits (overlayfs, NFS, SMB, XFS)
// make the 32-bit calls fail with EOVERFLOW; a 32-bit build must ask for the
// 64-bit ones (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8, "off_t and ino_t must be 64 bits");

namespace {

// The largest block a disk channel buffers, whatever the file system prefers.
constexpr std::size_t kLargestBlock = std::size_t{128} * 1024;

}  // namespace

namespace posix {

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

namespace {

bool groupBoard(int directoryFd, struct stat& directory) {
  return fstat(directoryFd, &directory) == 0 && (directory.st_mode & S_ISGID) != 0;
}

}  // namespace

mode_t newFileModeIn(int directoryFd) {
  struct stat directory {};
  return newFileMode() | (groupBoard(directoryFd, directory) ? S_IRGRP | S_IWGRP : 0);
}

gid_t newFileGroupIn(int directoryFd) {
  struct stat directory {};
  return groupBoard(directoryFd, directory) ? directory.st_gid : getegid();
}

int statusAt(const WalkedPath& walked, struct stat& status) {
  if (walked.name() == ".") return fstat(walked.directory(), &status);
  if (const struct stat* entry = walked.entry()) {
    status = *entry;
    return 0;
  }
  return fstatat(walked.directory(), walked.name().c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

HandleInfo infoOf(const struct stat& status) {
  HandleInfo info;
  info.characterDevice = S_ISCHR(status.st_mode);
  info.regularFile = S_ISREG(status.st_mode);
  info.directory = S_ISDIR(status.st_mode);
  // Regular files take large blocks whatever the file system prefers: far
  // fewer reads and writes for a large template.
  info.blockSize = S_ISREG(status.st_mode)
                       ? kLargestBlock
                       : std::clamp<std::size_t>(static_cast<std::size_t>(status.st_blksize), 512, kLargestBlock);
  info.device = static_cast<std::uint64_t>(status.st_dev);
  info.node = static_cast<std::uint64_t>(status.st_ino);
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  info.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  info.ownedByCaller = status.st_uid == effectiveUser();
  info.ownerId = static_cast<std::uint32_t>(status.st_uid);
  info.groupId = static_cast<std::uint32_t>(status.st_gid);
  info.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
  std::tm local{};
  if (localtime_r(&status.st_mtime, &local) != nullptr)
    info.modified = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return info;
}

void clearNonBlocking(int fd, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void ignoreFileSizeSignal() {
  static bool ignored = false;
  if (!ignored) signal(SIGXFSZ, SIG_IGN);
  ignored = true;
}

}  // namespace posix

using namespace posix;

namespace {

DirectoryNames directories;

}  // namespace

DirectoryHandle posix::directoryNamed(const std::string& path) { return directories.named(path); }

std::string posix::pathOf(const Entry& entry) { return directories.pathOf(entry); }

FileRefusal PosixFiles::workingDirectory(DirectoryHandle& directory, std::string& path) {
  std::optional<std::string> here = workingDirectoryPath();
  if (!here) return FileRefusal::noSuchDirectory;
  path = *here;
  directory = directoryNamed(path);
  return FileRefusal::none;
}

DirectoryHandle PosixFiles::enter(const Entry& entry) { return directoryNamed(pathOf(entry)); }

// The first description of a handle just opened is what the open saw: on
// a network file system each look is a round trip to the server.
HandleInfo PosixFiles::describe(FileHandle handle) {
  if (auto opened = justOpened_.find(handle); opened != justOpened_.end()) {
    HandleInfo info = infoOf(opened->second);
    justOpened_.erase(opened);
    return info;
  }
  struct stat status {};
  if (fstat(handle, &status) != 0) return HandleInfo{};
  return infoOf(status);
}

TransferResult PosixFiles::read(FileHandle handle, char* buffer, std::size_t size) {
  atStart_.erase(handle);
  ssize_t got = retrying([&] { return ::read(handle, buffer, size); });
  if (got < 0) return {0, refusalOf(errno)};
  return {static_cast<std::size_t>(got), FileRefusal::none};
}

TransferResult PosixFiles::write(FileHandle handle, const char* bytes, std::size_t size) {
  justOpened_.erase(handle);
  atStart_.erase(handle);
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

// A file not yet read or written since its open is cut at its start
// without asking where the handle stands.
FileRefusal PosixFiles::cutHere(FileHandle handle) {
  justOpened_.erase(handle);
  off_t here = atStart_.erase(handle) != 0 ? 0 : lseek(handle, 0, SEEK_CUR);
  if (here < 0) return refusalOf(errno);
  if (retrying([&] { return ftruncate(handle, here); }) != 0) return refusalOf(errno);
  return FileRefusal::none;
}

FileRefusal PosixFiles::close(FileHandle handle) {
  justOpened_.erase(handle);
  atStart_.erase(handle);
  posix::leaveDeviceRawMode(handle);
  // Linux releases the descriptor even when close reports an error, so
  // it is never retried.
  if (::close(handle) != 0 && errno != EINTR) return refusalOf(errno);
  return FileRefusal::none;
}

static_assert(kStandardInput == STDIN_FILENO);

namespace {

PosixFiles hostFiles;
Files* activeFiles = &hostFiles;

}  // namespace

Files& files() { return *activeFiles; }

Files*& filesSlot() { return activeFiles; }

}  // namespace salutron
