// The replacement of a file by a new one written beside it: begun, put in
// place (renamed in, or rewritten in place), or abandoned.
#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "platform/date_kept_posix.h"
#include "platform/held_signals_posix.h"
#include "platform/host_path.h"

namespace salutron {

using namespace posix;

namespace {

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

// The start of every hidden name of a replacement of `target`.
std::string replacementBase(const std::string& target) { return "." + target.substr(0, 32) + "."; }

// This call's part of the hidden name: "HOST.PID", the host name up to its
// first dot, cut short and kept to letters, digits and hyphens.
std::string callTag() {
  char host[256] = {};
  std::string name;
  if (gethostname(host, sizeof host - 1) == 0)
    for (const char* c = host; *c != '\0' && *c != '.' && name.size() < 24; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') name += *c;
  if (name.empty()) name = "host";
  return name + "." + std::to_string(getpid());
}

// A guard that could not be confirmed: a lost server or a failing device
// as what it is, anything else (the lock refused, a handle the client gave
// up with its locks) as a lost lock.
FileRefusal unconfirmed(int error) {
  FileRefusal refusal = refusalOf(error);
  return refusal == FileRefusal::serverLost || refusal == FileRefusal::deviceIo ? refusal : FileRefusal::lockLost;
}

// Whether a replacement may still take the target's place: its lock held by
// no other process, and the target still the file it read under the lock.
// Asked again rather than remembered, so that a call that stalled for long
// learns what the file system did meanwhile. `target`, when given, is the
// target as just opened (a rewrite in place); otherwise it is looked up.
FileRefusal guardHolds(const Replacement& replacement, int at, const std::string& targetName,
                       const struct stat* target) {
  if (!replacement.guarded) return FileRefusal::none;
  if (replacement.heldLock != kNoHandle) {
    // Asked, not taken again: a question changes nothing on the server, so
    // a call killed while it is asked leaves no lock behind. Another
    // process's lock conflicts with ours and is reported; our own, or none,
    // does not (a lock that was lost and not taken since is met by the
    // look at the target below).
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (retrying([&] { return fcntl(replacement.heldLock, F_OFD_GETLK, &whole); }) != 0) {
      int error = errno;
      if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL && error != ENOSYS) return unconfirmed(error);
    } else if (whole.l_type != F_UNLCK) {
      return FileRefusal::lockLost;
    }
  }
  struct stat now {};
  if (target == nullptr) {
    if (fstatat(at, targetName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return unconfirmed(errno);
      return replacement.targetAsRead ? FileRefusal::lockLost : FileRefusal::none;
    }
    target = &now;
  }
  const std::optional<HandleInfo>& read = replacement.targetAsRead;
  if (!read || read->device != static_cast<std::uint64_t>(target->st_dev) ||
      read->node != static_cast<std::uint64_t>(target->st_ino) ||
      read->modifiedSeconds != static_cast<std::int64_t>(target->st_mtim.tv_sec) ||
      read->modifiedNanoseconds != static_cast<std::int64_t>(target->st_mtim.tv_nsec))
    return FileRefusal::lockLost;
  return FileRefusal::none;
}

}  // namespace

FileRefusal PosixFiles::beginReplacement(const Entry& entry, Replacement& replacement) {
  std::string target = pathOf(entry);
  ignoreFileSizeSignal();
  WalkedPath walked;
  if (FileRefusal refusal = walkPath(target, walked); refusal != FileRefusal::none) return refusal;
  struct stat status {};
  if (walked.name() == "." || (statusAt(walked, status) == 0 && S_ISDIR(status.st_mode)))
    return FileRefusal::isDirectory;
  // A hidden name of this call's own, with the host, the process and a
  // random part in it: no other call, here or on another host sharing the
  // directory (even one of the same name), makes or renames a file under
  // it, and none is ever reused, so whatever is found under a name is never
  // written through. Short, so that even a long target leaves room.
  std::string base = replacementBase(walked.name()) + callTag() + ".";
  std::string newName;
  int at = walked.directory();
  int fd = -1;
  std::random_device random;
  // From here until the new file is renamed in or removed, no signal ends the run.
  holdSignals();
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    char part[16];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    newName = base + part + ".new";
    fd =
        retrying([&] { return openat(at, newName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (fd < 0 && errno != EEXIST) break;  // EEXIST: taken; another name
  }
  if (fd < 0) {
    int error = errno;
    releaseSignals();
    forgetNamesIn(walked.directoryPath());
    return refusalOf(error, true);
  }
  // The directory's handle the commit renames through; without one (no
  // handle left to keep it by), the new file goes at once.
  std::string targetPath = walked.path();
  int directory = walked.release();
  if (directory < 0) {
    int error = errno;
    unlinkat(at, newName.c_str(), 0);
    ::close(fd);
    releaseSignals();
    forgetNamesIn(walked.directoryPath());
    return refusalOf(error, true);
  }
  noteNameMade(walked.directoryPath(), newName);
  // Its description, and its owner and group until the commit changes them.
  struct stat made {};
  if (fstat(fd, &made) == 0) justOpened_[fd] = made_[fd] = made;
  replacement.handle = fd;
  replacement.newPath = joinedPath(walked.directoryPath(), newName);
  replacement.targetPath = targetPath;
  replacement.directory = directory;
  return FileRefusal::none;
}

FileRefusal PosixFiles::commitReplacement(const Replacement& replacement) {
  int fd = replacement.handle;
  int at = replacement.directory;
  std::string newName = lastPartOf(replacement.newPath);
  std::string targetName = lastPartOf(replacement.targetPath);
  bool inPlace = false;
  FileRefusal refusal = FileRefusal::none;
  bool stamped = replacement.stamp && setStamp(fd, *replacement.stamp);
  if (retrying([&] { return fsync(fd); }) != 0) refusal = refusalOf(errno);
  justOpened_.erase(fd);
  struct stat ours {};
  bool known = false;
  if (auto made = made_.find(fd); made != made_.end()) {
    ours = made->second;
    known = true;
    made_.erase(made);
  }
  // `ours` is the new file as it is after its stamp (fresh) once it has
  // been given the old one's attributes, or described again.
  bool fresh = false;
  if (refusal == FileRefusal::none) {
    refusal = giveOldAttributes(fd, at, replacement, inPlace, ours, known);
    fresh = known;
  }
  if (!known || (stamped && !fresh)) fresh = known = fstat(fd, &ours) == 0;
  // The date given, read back: one the file system could not keep is reported.
  if (stamped && fresh && !dateKept(ours.st_mtim, *replacement.stamp))
    reportDateNotKept(replacement.targetPath, ours.st_mtim, *replacement.stamp);
  if (refusal == FileRefusal::none && inPlace) refusal = rewriteInPlace(fd, at, targetName, replacement);
  if (::close(fd) != 0 && errno != EINTR && refusal == FileRefusal::none) refusal = refusalOf(errno);
  // A new file that is no longer under its name was removed by the next
  // holder of the lock, as a leftover of a call that lost it: this one.
  if (refusal == FileRefusal::none && !inPlace && known && !nameLeadsTo(at, newName, ours))
    refusal = FileRefusal::lockLost;
  // The last look before the rename; what is left is the time between this
  // answer and the rename's reaching the file system.
  if (refusal == FileRefusal::none && !inPlace) refusal = guardHolds(replacement, at, targetName, nullptr);
  if (refusal == FileRefusal::none && !inPlace && renameat(at, newName.c_str(), at, targetName.c_str()) != 0)
    refusal = refusalOf(errno);
  if ((refusal != FileRefusal::none || inPlace) && (!known || nameLeadsTo(at, newName, ours)))
    unlinkat(at, newName.c_str(), 0);
  releaseSignals();
  std::string directory = parentOf(replacement.newPath);
  if (refusal != FileRefusal::none) {
    forgetNamesIn(directory);
  } else {
    noteNameGone(directory, newName);
    noteNameMade(directory, targetName);
  }
  // The rename reaches the medium with the directory. The old file is
  // gone by now, but a run that cannot make the change last must say so.
  if (refusal == FileRefusal::none && !inPlace) refusal = syncDirectory(at, directory);
  if (refusal == FileRefusal::none && replacement.heldLock != kNoHandle)
    removeLeftovers(at, directory, targetName, newName);
  ::close(at);
  return refusal;
}

// Writes the directory `at` (walked to as `directory`) through to the
// medium: through the handle a listing of it opened, when the call keeps
// one. File systems that cannot sync a directory (EINVAL) have nothing to
// report.
FileRefusal PosixFiles::syncDirectory(int at, const std::string& directory) {
  int dir = keptReadableDirectory(directory);
  bool opened = dir < 0;
  if (opened) dir = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return FileRefusal::none;
  FileRefusal refusal = FileRefusal::none;
  if (fsync(dir) != 0 && errno != EINVAL && errno != EROFS) refusal = FileRefusal::deviceIo;
  if (opened) ::close(dir);
  return refusal;
}

// New files of this target's replacements that killed runs left behind:
// removed while the lock is held, when no other run can be writing one (a
// holder that lost its lock finds its own gone and commits nothing), as far
// as they are the running user's own. The directory's listing is the one
// this call keeps, read once.
void PosixFiles::removeLeftovers(int at, const std::string& directory, const std::string& target,
                                 const std::string& own) {
  std::vector<std::string> names;
  if (listPath(directory, names) != FileRefusal::none) return;
  std::string base = replacementBase(target);
  constexpr std::string_view kEnd = "new";
  for (const std::string& name : names) {
    if (name == own || name.size() < base.size() + kEnd.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
      continue;
    struct stat left {};
    if (fstatat(at, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(left.st_mode) ||
        left.st_uid != geteuid())
      continue;
    if (unlinkat(at, name.c_str(), 0) == 0) noteNameGone(directory, name);
  }
}

void PosixFiles::abandonReplacement(const Replacement& replacement) {
  justOpened_.erase(replacement.handle);
  made_.erase(replacement.handle);
  std::string newName = lastPartOf(replacement.newPath);
  int at = replacement.directory;
  struct stat file {};
  bool ours =
      replacement.handle == kNoHandle || (fstat(replacement.handle, &file) == 0 && nameLeadsTo(at, newName, file));
  if (replacement.handle != kNoHandle) ::close(replacement.handle);
  if (ours) unlinkat(at, newName.c_str(), 0);
  if (ours) noteNameGone(parentOf(replacement.newPath), newName);
  if (at >= 0) ::close(at);
  releaseSignals();
}

// Whether `name` in `directory` still names this very file (not one made
// under the same name since).
bool PosixFiles::nameLeadsTo(int directory, const std::string& name, const struct stat& file) {
  struct stat named {};
  return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

// Dates the file with the writer's own reading, so that the date it shows
// is that of the call rather than of a file server's clock. Dropped when
// refused on purpose: only the owner may give a file a time of his choosing
// (a member rewriting in place is not), and the file then keeps the time of
// its writing, which the day count allows for. The date given is read back:
// one the file system could not keep is reported.
void PosixFiles::stamp(int fd, const ClockReading& moment, const std::string& path) {
  if (!setStamp(fd, moment)) return;
  struct stat kept {};
  if (fstat(fd, &kept) == 0 && !dateKept(kept.st_mtim, moment)) reportDateNotKept(path, kept.st_mtim, moment);
}

// The modification time the moment gives, set on the file: false when
// refused.
bool PosixFiles::setStamp(int fd, const ClockReading& moment) {
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {static_cast<time_t>(moment.epochSeconds), static_cast<long>(moment.epochNanoseconds)}};
  return futimens(fd, times) == 0;
}

// Gives the new file the owner, group and permission bits of the file it
// replaces: the group whenever the writer belongs to it, the owner too
// when the writer is root. `inPlace` tells that it could not get all
// three, so that renaming it in would lock other nodes out.
// A guarded replacement's target is the file read under the lock, which the
// guard confirms just before the rename: its attributes are those read then
// (none: still missing). Another's target is looked up here; on a network
// client that renews the name, which the rename then meets.
// `made`, when `known`, is what the new file was at its making; it is
// left as what it is afterwards, or not known.
FileRefusal PosixFiles::giveOldAttributes(int fd, int at, const Replacement& replacement, bool& inPlace,
                                          struct stat& made, bool& known) {
  struct stat old {};
  const std::optional<HandleInfo>& read = replacement.targetAsRead;
  bool found = false;
  if (replacement.guarded) {
    found = read && read->regularFile;
    if (found) {
      old.st_mode = S_IFREG | static_cast<mode_t>(read->permissions);
      old.st_uid = static_cast<uid_t>(read->ownerId);
      old.st_gid = static_cast<gid_t>(read->groupId);
    }
  } else {
    std::string target = lastPartOf(replacement.targetPath);
    found = fstatat(at, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  }
  if (!found) {
    known = false;
    return fchmod(fd, newFileModeIn(at)) == 0 ? FileRefusal::none : refusalOf(errno);
  }
  if (!known && fstat(fd, &made) != 0) return refusalOf(errno);
  known = false;
  // Whether the owner and group could be given is read back below, and a
  // file that did not get them is rewritten in place: the results can go.
  if (effectiveUser() == 0) {
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) [[maybe_unused]]
      int owned = fchown(fd, old.st_uid, old.st_gid);
  } else if (made.st_gid != old.st_gid) {
    [[maybe_unused]] int grouped = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(fd, old.st_mode & 07777) != 0) return refusalOf(errno);
  if (fstat(fd, &made) != 0) return refusalOf(errno);
  known = true;
  inPlace = made.st_uid != old.st_uid || made.st_gid != old.st_gid || (made.st_mode & 07777) != (old.st_mode & 07777);
  return FileRefusal::none;
}

// Writes the new file's bytes over the target itself, which keeps its
// owner, group and bits. The room is taken first, so that a full disk
// fails before a byte of the old content is touched; the old tail is cut
// off last, so that a run killed halfway leaves the new lines complete
// with, at worst, old bytes after them.
FileRefusal PosixFiles::rewriteInPlace(int fd, int at, const std::string& target, const Replacement& replacement) {
  const std::optional<ClockReading>& moment = replacement.stamp;
  const std::string& targetPath = replacement.targetPath;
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
  int out =
      retrying([&] { return openat(at, target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  if (out < 0) return refusalOf(errno);
  FileRefusal refusal = FileRefusal::none;
  struct stat status {};
  if (fstat(out, &status) != 0 || !S_ISREG(status.st_mode)) refusal = FileRefusal::notRegularFile;
  if (refusal == FileRefusal::none) refusal = guardHolds(replacement, at, target, &status);
  if (refusal == FileRefusal::none && size > status.st_size) {
    int error = posix_fallocate(out, 0, size);
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) refusal = refusalOf(error);
  }
  if (refusal == FileRefusal::none) refusal = writeAllAt(out, bytes);
  if (refusal == FileRefusal::none && retrying([&] { return ftruncate(out, size); }) != 0) refusal = refusalOf(errno);
  // Only the owner may set a file's times: anyone else's rewrite is dated
  // by the write itself, with the clock of the host or the file server.
  if (refusal == FileRefusal::none && moment && status.st_uid == effectiveUser()) stamp(out, *moment, targetPath);
  if (refusal == FileRefusal::none && retrying([&] { return fsync(out); }) != 0) refusal = refusalOf(errno);
  ::close(out);
  return refusal;
}

}  // namespace salutron
