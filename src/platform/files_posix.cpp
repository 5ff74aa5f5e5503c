// The host's own files, through POSIX calls: the shared helpers, a
// handle's description, its transfers and its giving back.
#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>

#include "platform/lock_wait_posix.h"
#include "platform/raw_mode_posix.h"

namespace salutron {

// Inode numbers and directory offsets past 32 bits (overlayfs, NFS, SMB, XFS)
// make the 32-bit calls fail with EOVERFLOW; a 32-bit build must ask for the
// 64-bit ones (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8 && sizeof(ino_t) >= 8, "off_t and ino_t must be 64 bits");
static_assert(kStandardInputNumber == STDIN_FILENO);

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

mode_t newFileModeIn(const struct stat& directory) {
  return newFileMode() | ((directory.st_mode & S_ISGID) != 0 ? S_IRGRP | S_IWGRP : 0);
}

mode_t newFileModeIn(int directoryFd) {
  struct stat directory {};
  fstat(directoryFd, &directory);  // undescribed: no group's board
  return newFileModeIn(directory);
}

gid_t newFileGroupIn(const struct stat& directory) {
  return (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : getegid();
}

std::string shortHostName(std::size_t longest) {
  char host[256] = {};
  std::string name;
  if (gethostname(host, sizeof host - 1) == 0)
    for (const char* c = host; *c != '\0' && *c != '.' && name.size() < longest; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') name += *c;
  return name.empty() ? "host" : name;
}

std::vector<gid_t> supplementaryGroups() {
  int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0) groups.resize(static_cast<std::size_t>(std::max(getgroups(count, groups.data()), 0)));
  return groups;
}

HandleInfo ownershipOf(const struct stat& status) {
  HandleInfo info;
  info.characterDevice = S_ISCHR(status.st_mode);
  info.regularFile = S_ISREG(status.st_mode);
  info.directory = S_ISDIR(status.st_mode);
  info.ownerId = static_cast<std::uint32_t>(status.st_uid);
  info.groupId = static_cast<std::uint32_t>(status.st_gid);
  info.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
  return info;
}

void clearNonBlocking(int fd, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace posix

using namespace posix;

HandleInfo PosixFiles::infoOf(const struct stat& status) {
  HandleInfo info = ownershipOf(status);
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
  std::tm local{};
  if (localtime_r(&status.st_mtime, &local) != nullptr)
    info.modified = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return info;
}

void PosixFiles::ignoreFileSizeSignal() {
  if (!fileSizeSignalIgnored_) signal(SIGXFSZ, SIG_IGN);
  fileSizeSignalIgnored_ = true;
}

void PosixFiles::holdSignals() {
  if (maskFound_) return;
  sigset_t all;
  sigset_t found;
  sigfillset(&all);
  if (sigprocmask(SIG_BLOCK, &all, &found) == 0) maskFound_ = found;
}

void PosixFiles::releaseSignals() {
  if (!maskFound_) return;
  sigprocmask(SIG_SETMASK, &*maskFound_, nullptr);
  maskFound_.reset();
}

// A file the call opened, kept until its handle ends; `status` is what the
// open saw of it.
FileHandle PosixFiles::keep(Descriptor fd, const struct stat& status) {
  int number = fd.get();
  OpenFile& kept = open_[number];
  kept.fd = std::move(fd);
  kept.justOpened = status;
  kept.atStart = true;
  kept.made.reset();
  kept.device = status.st_dev;
  return handleFor(number);
}

// The first description of a handle just opened is what the open saw: on
// a network file system each look is a round trip to the server.
HandleInfo PosixFiles::describe(const FileHandle& handle) {
  auto kept = open_.find(handle.number());
  if (kept != open_.end() && kept->second.justOpened) {
    HandleInfo info = infoOf(*kept->second.justOpened);
    kept->second.justOpened.reset();
    return info;
  }
  struct stat status {};
  if (fstat(handle.number(), &status) != 0) return HandleInfo{};
  return infoOf(status);
}

TransferResult PosixFiles::read(const FileHandle& handle, char* buffer, std::size_t size) {
  if (auto kept = open_.find(handle.number()); kept != open_.end()) kept->second.atStart = false;
  ssize_t got = retrying([&] { return ::read(handle.number(), buffer, size); });
  if (got < 0) return {0, refusalOf(errno)};
  return {static_cast<std::size_t>(got), FileRefusal::none};
}

TransferResult PosixFiles::write(const FileHandle& handle, const char* bytes, std::size_t size) {
  if (auto kept = open_.find(handle.number()); kept != open_.end()) {
    kept->second.justOpened.reset();
    kept->second.atStart = false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(handle.number(), bytes + done, size - done);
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
FileRefusal PosixFiles::cutHere(const FileHandle& handle) {
  bool atStart = false;
  if (auto kept = open_.find(handle.number()); kept != open_.end()) {
    kept->second.justOpened.reset();
    atStart = std::exchange(kept->second.atStart, false);
  }
  off_t here = atStart ? 0 : lseek(handle.number(), 0, SEEK_CUR);
  if (here < 0) return refusalOf(errno);
  if (retrying([&] { return ftruncate(handle.number(), here); }) != 0) return refusalOf(errno);
  return FileRefusal::none;
}

FileRefusal PosixFiles::giveBack(int number) {
  posix::leaveDeviceRawMode(number);
  auto kept = open_.find(number);
  if (kept == open_.end()) return FileRefusal::none;
  // A held lock that other hosts wait for goes back before its host file,
  // so that the next call of this host finds it free when it asks.
  if (kept->second.hostFile) {
    posix::giveBackBoardLock(number);
    kept->second.hostFile.close();
  }
  int error = kept->second.fd.close();
  open_.erase(kept);
  return error == 0 ? FileRefusal::none : refusalOf(error);
}

}  // namespace salutron
