// Looking up, describing, opening and making a file by its host path, each
// walked under the link rule.
#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace salutron {

using namespace posix;

namespace {

// A second name of another's file, refused as his symbolic link would be.
bool refusedSecondName(const WalkedPath& walked, const struct stat& file) {
  if (!secondNameOfAnother(walked.directory(), file)) return false;
  noteRefusedLink(walked.path(), file.st_uid, true);
  return true;
}

FileRefusal statusOf(const std::string& path, struct stat& status) {
  WalkedPath walked;
  if (FileRefusal refusal = walkPath(path, walked); refusal != FileRefusal::none) return refusal;
  if (statusAt(walked, status) != 0) return refusalOf(errno);
  if (refusedSecondName(walked, status)) return FileRefusal::untrustedLink;
  return FileRefusal::none;
}

// Opens the last part of a walked path, never through a link. Opened
// without waiting, so that a FIFO cannot hold the open; a FIFO that nobody
// reads refuses a writer with ENXIO, as does a socket: each is told as what
// it is.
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
  struct stat status {};
  if (error == ENXIO && statusAt(walked, status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
    return FileRefusal::notRegularFile;
  return refusalOf(error, creating);
}

}  // namespace

// Walked as the opening will walk it, from the directories this call has
// walked through already: only the last part is looked up.
FileRefusal PosixFiles::probe(const Entry& entry) { return probeWalking(entry, LastPart::look); }

// A directory on the way is opened as the walk through it would open it,
// and kept: the walk then finds it open, with no look before.
FileRefusal PosixFiles::probeDirectory(const Entry& entry) { return probeWalking(entry, LastPart::enter); }

FileRefusal PosixFiles::probeWalking(const Entry& entry, LastPart lastPart) {
  std::string path = pathOf(entry);
  WalkedPath walked;
  FileRefusal refusal = walkPath(path, walked, lastPart);
  if (refusal == FileRefusal::noSuchFile) return FileRefusal::noSuchDirectory;  // a part on the way
  if (refusal != FileRefusal::none) return refusal;
  return walked.name() == "." || walked.entry() != nullptr ? FileRefusal::none : FileRefusal::noSuchFile;
}

FileRefusal PosixFiles::open(const Entry& entry, FileAccess access, FileHandle& handle) {
  std::string path = pathOf(entry);
  return access == FileAccess::writeOrCreate ? create(path, handle) : openExisting(path, access, handle);
}

// The last part is opened without a look first (the open follows no
// link); only a link there is looked at, and followed if the rule allows.
FileRefusal PosixFiles::openExisting(const std::string& path, FileAccess access, FileHandle& handle) {
  WalkedPath walked;
  if (FileRefusal refusal = walkPath(path, walked, LastPart::leave); refusal != FileRefusal::none) return refusal;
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
  struct stat status {};
  FileRefusal refusal = refuseIfNoFile(fd, true, status);
  if (refusal == FileRefusal::notRegularFile && access == FileAccess::readOnly) refusal = FileRefusal::none;
  if (refusal == FileRefusal::none && refusedSecondName(walked, status)) refusal = FileRefusal::untrustedLink;
  if (refusal != FileRefusal::none) {
    ::close(fd);
    return refusal;
  }
  clearNonBlocking(fd, status);
  justOpened_[fd] = status;
  atStart_.insert(fd);
  if (walked.name() != ".") rememberFound(walked.directoryPath(), walked.name(), status);
  handle = fd;
  return FileRefusal::none;
}

FileRefusal PosixFiles::create(const std::string& path, FileHandle& handle) {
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
  struct stat status {};
  if (FileRefusal refusal = refuseIfNoFile(fd, true, status); refusal != FileRefusal::none) {
    ::close(fd);
    return refusal;
  }
  // A group's board: the other nodes may rewrite this output.
  mode_t wanted = (status.st_mode & 07777) | (newFileModeIn(walked.directory()) & (S_IRGRP | S_IWGRP));
  if (status.st_uid == effectiveUser() && wanted != (status.st_mode & 07777) && fchmod(fd, wanted) == 0)
    status.st_mode = (status.st_mode & ~mode_t{07777}) | wanted;
  clearNonBlocking(fd, status);
  justOpened_[fd] = status;
  atStart_.insert(fd);
  handle = fd;
  return FileRefusal::none;
}

FileRefusal PosixFiles::describeEntry(const Entry& entry, HandleInfo& info) {
  std::string path = pathOf(entry);
  struct stat status {};
  if (FileRefusal refusal = statusOf(path, status); refusal != FileRefusal::none) return refusal;
  info = infoOf(status);
  return FileRefusal::none;
}

}  // namespace salutron
