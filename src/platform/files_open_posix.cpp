// Looking up, describing, opening and making a file in a directory the
// call holds, each reached under the link rule.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"

namespace salutron {

using namespace posix;

namespace {

// The status of what the walk reached; a link there is not followed.
int statusAt(const PosixFiles::Reached& reached, struct stat& status) {
  int directory = reached.directory.as<PosixDirectory>().fd.get();
  if (reached.name == ".") return fstat(directory, &status);
  if (reached.found) {
    status = *reached.found;
    return 0;
  }
  return fstatat(directory, reached.name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

// Opens the last part the walk reached, never through a link. Opened
// without waiting, so that a FIFO cannot hold the open; a FIFO that nobody
// reads refuses a writer with ENXIO, as does a socket: each is told as what
// it is.
Descriptor openAt(const PosixFiles::Reached& reached, int flags, mode_t mode = 0) {
  int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int directory = reached.directory.as<PosixDirectory>().fd.get();
  return Descriptor(retrying([&] { return openat(directory, reached.name.c_str(), all, mode); }));
}

// Only regular files and character devices (a terminal, /dev/null, a
// printer) are read or written; a FIFO or socket could hold the run.
FileRefusal refuseIfNoFile(const Descriptor& fd, bool deviceAllowed, struct stat& status) {
  if (fstat(fd.get(), &status) != 0) return refusalOf(errno);
  if (S_ISDIR(status.st_mode)) return FileRefusal::isDirectory;
  if (S_ISREG(status.st_mode) || (deviceAllowed && S_ISCHR(status.st_mode))) return FileRefusal::none;
  return FileRefusal::notRegularFile;
}

FileRefusal openRefusal(const PosixFiles::Reached& reached, int error, bool creating) {
  struct stat status {};
  if (error == ENXIO && statusAt(reached, status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
    return FileRefusal::notRegularFile;
  return refusalOf(error, creating);
}

}  // namespace

// Reached as the opening will reach it, from the directories this call
// entered already: only the last part is looked up.
FileRefusal PosixFiles::probe(const Entry& entry) {
  Result<Reached> reached = reach(entry);
  if (reached.refusal() == FileRefusal::noSuchFile) return FileRefusal::noSuchDirectory;  // a part on the way
  if (!reached) return reached.refusal();
  return reached->name == "." || reached->found ? FileRefusal::none : FileRefusal::noSuchFile;
}

Result<FileHandle> PosixFiles::open(const Entry& entry, FileAccess access) {
  return access == FileAccess::writeOrCreate ? create(entry) : openExisting(entry, access);
}

// The last part is opened without a look first (the open follows no
// link); only a link there is looked at, and followed if the rule allows.
Result<FileHandle> PosixFiles::openExisting(const Entry& entry, FileAccess access) {
  Result<Reached> reached = reach(entry, LastPart::leave);
  if (!reached) return reached.refusal();
  if (access == FileAccess::writeOnly) ignoreFileSizeSignal();
  int flags = access == FileAccess::readOnly ? O_RDONLY : O_WRONLY;
  Descriptor fd = openAt(*reached, flags);
  if (!fd && errno == ELOOP) {
    reached = reach(entry);
    if (!reached) return reached.refusal();
    fd = openAt(*reached, flags);
  }
  if (!fd) {
    int error = errno;
    // Gone, or replaced by another host: what was seen of it is no more.
    if (error == ENOENT || error == ESTALE) forgetNames(reached->directory);
    return openRefusal(*reached, error, false);
  }
  // Reading takes any kind and lets the caller judge; writing refuses a
  // FIFO or socket here, before a byte could wait on it.
  struct stat status {};
  FileRefusal refusal = refuseIfNoFile(fd, true, status);
  if (refusal == FileRefusal::notRegularFile && access == FileAccess::readOnly) refusal = FileRefusal::none;
  if (refusal == FileRefusal::none && refusedSecondName(*reached, status)) refusal = FileRefusal::untrustedLink;
  if (refusal == FileRefusal::none) refusal = refusedByTrust(*reached, status, access != FileAccess::readOnly);
  if (refusal != FileRefusal::none) return refusal;
  clearNonBlocking(fd.get(), status);
  // A network client may keep a file's pages over a new open (GlusterFS's
  // does), and a file rewritten in place on another host keeps its node:
  // what is read is read from the server.
  if (access == FileAccess::readOnly && S_ISREG(status.st_mode) && onTheNetwork(fd.get(), status.st_dev))
    posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  noteFound(reached->directory, reached->name, status);
  return keep(std::move(fd), status);
}

Result<FileHandle> PosixFiles::create(const Entry& entry) {
  Result<Reached> reached = reach(entry);
  if (!reached) return reached.refusal();
  if (reached->name == ".") return FileRefusal::isDirectory;
  int directory = reached->directory.as<PosixDirectory>().fd.get();
  // Made through a link: where it is made is what the link's owner must
  // have been able to write himself, and so is a file of another's found
  // there.
  if (!reached->viaLinks.empty() || !reached->directory.as<PosixDirectory>().viaLinks.empty()) {
    struct stat holder {};
    if (fstat(directory, &holder) != 0) return refusalOf(errno);
    if (FileRefusal refusal = refusedByTrust(*reached, holder, true); refusal != FileRefusal::none) return refusal;
  }
  ignoreFileSizeSignal();
  Descriptor fd = openAt(*reached, O_WRONLY | O_CREAT, 0666);
  // Made by another call meanwhile, in a sticky directory that refuses
  // O_CREAT on another's file (fs.protected_regular): opened as it is.
  if (!fd && errno == EACCES) {
    if (Descriptor made = openAt(*reached, O_WRONLY))
      fd = std::move(made);
    else
      errno = EACCES;
  }
  if (!fd) {
    int error = errno;
    forgetNames(reached->directory);
    return openRefusal(*reached, error, true);
  }
  noteNameMade(reached->directory, reached->name);
  struct stat status {};
  if (FileRefusal refusal = refuseIfNoFile(fd, true, status); refusal != FileRefusal::none) return refusal;
  if (refusedSecondName(*reached, status)) return FileRefusal::untrustedLink;
  if (status.st_uid != effectiveUser())
    if (FileRefusal refusal = refusedByTrust(*reached, status, true); refusal != FileRefusal::none) return refusal;
  // A group's board: the other nodes may rewrite this output.
  mode_t wanted = (status.st_mode & 07777) | (newFileModeIn(directory) & (S_IRGRP | S_IWGRP));
  if (status.st_uid == effectiveUser() && wanted != (status.st_mode & 07777) && fchmod(fd.get(), wanted) == 0)
    status.st_mode = (status.st_mode & ~mode_t{07777}) | wanted;
  clearNonBlocking(fd.get(), status);
  return keep(std::move(fd), status);
}

Result<HandleInfo> PosixFiles::describeEntry(const Entry& entry) {
  Result<Reached> reached = reach(entry);
  if (!reached) return reached.refusal();
  struct stat status {};
  if (statusAt(*reached, status) != 0) return refusalOf(errno);
  if (refusedSecondName(*reached, status)) return FileRefusal::untrustedLink;
  return infoOf(status);
}

}  // namespace salutron
