// The replacement of a file by a new one written beside it: begun, put in
// place (renamed in, or rewritten in place), or abandoned.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/date_kept_posix.h"
#include "platform/files_posix.h"
#include "platform/lock_wait_posix.h"

namespace salutron {

using namespace posix;

namespace {

// How many random hidden names a replacement tries before it gives up.
constexpr int kNameAttempts = 8;

// Where a text file's reading stops.
constexpr char kEndOfText = 0x1A;

FileRefusal writeAllAt(int fd, const std::string& bytes, off_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return refusalOf(errno);
    if (put == 0) return FileRefusal::diskFull;
    done += static_cast<std::size_t>(put);
  }
  return FileRefusal::none;
}

// The whole content of the file open as `fd`.
FileRefusal readAll(int fd, std::string& bytes) {
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) return refusalOf(errno);
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? FileRefusal::deviceIo : refusalOf(errno);
    got += static_cast<std::size_t>(n);
  }
  return FileRefusal::none;
}

// The start of every hidden name of a replacement of `target`.
std::string replacementBase(const std::string& target) {
  constexpr std::size_t kLongestTargetPart = 32;
  std::string base(1, '.');
  base.append(target, 0, kLongestTargetPart);
  base += '.';
  return base;
}

// The host's part of a hidden name, cut short so that a long target leaves
// room.
std::string hostTag() {
  constexpr std::size_t kLongestHostPart = 24;
  return shortHostName(kLongestHostPart);
}

// Whether the running user can give a new file the owner, group and
// permission bits of `target`: root always, its owner when he is in its
// group too. Anyone else rewrites the target in place.
bool mayGiveAttributes(Files& host, const HandleInfo& target) {
  std::uint32_t user = host.runningUser();
  return user == 0 || (user == target.ownerId && host.runningUserInGroup(target.groupId));
}

// The user's own new file under `name`: whatever stands there first removed
// (what a killed call of this user on this host left), then made anew, so
// that nothing found under the name is written through.
Descriptor openOwnNewFile(int at, const std::string& name) {
  if (unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT && errno != EPERM && errno != EACCES) return {};
  return Descriptor(
      retrying([&] { return openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
}

// A guard that could not be confirmed: a lost server or a failing device
// as what it is, anything else (the lock refused, a handle the client gave
// up with its locks) as a lost lock.
FileRefusal unconfirmed(int error) {
  FileRefusal refusal = refusalOf(error);
  return refusal == FileRefusal::serverLost || refusal == FileRefusal::deviceIo ? refusal : FileRefusal::lockLost;
}

// Whether the lock the guard names is held by no other process. Asked, not
// taken again: a question changes nothing on the server, so a call killed
// while it is asked leaves no lock behind. Another process's lock
// conflicts with ours and is reported; our own, or none, does not (a lock
// that was lost and not taken since is met by the look at the target).
FileRefusal lockStillOurs(const ReplacementGuard& guard) {
  if (guard.heldLock == nullptr) return FileRefusal::none;
  int held = heldByOthers(guard.heldLock->number(), kBoardLockStart, kBoardLockLength);
  if (held < 0) {
    int error = errno;
    if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL && error != ENOSYS) return unconfirmed(error);
    return FileRefusal::none;
  }
  return held == 0 ? FileRefusal::none : FileRefusal::lockLost;
}

// Whether the lock file's name still leads to the file whose lock is held:
// one renamed away and made anew is another call's to take.
FileRefusal lockFileStillTheSame(const ReplacementGuard& guard, int at) {
  if (guard.heldLock == nullptr || guard.heldLockName.empty()) return FileRefusal::none;
  struct stat named {};
  if (fstatat(at, guard.heldLockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? FileRefusal::lockLost : unconfirmed(errno);
  bool same = guard.heldLockAsOpened.device == static_cast<std::uint64_t>(named.st_dev) &&
              guard.heldLockAsOpened.node == static_cast<std::uint64_t>(named.st_ino);
  return same ? FileRefusal::none : FileRefusal::lockLost;
}

// Whether the target is still the file the guard read under the lock (or
// still missing). `target`, when given, is the target as just opened (a
// rewrite in place); otherwise it is looked up in `at`.
FileRefusal targetStillAsRead(const ReplacementGuard& guard, int at, const std::string& targetName,
                              const struct stat* target) {
  struct stat now {};
  if (target == nullptr) {
    if (fstatat(at, targetName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return unconfirmed(errno);
      return guard.targetAsRead ? FileRefusal::lockLost : FileRefusal::none;
    }
    target = &now;
  }
  const std::optional<HandleInfo>& read = guard.targetAsRead;
  bool same = read && read->device == static_cast<std::uint64_t>(target->st_dev) &&
              read->node == static_cast<std::uint64_t>(target->st_ino) &&
              read->modifiedSeconds == static_cast<std::int64_t>(target->st_mtim.tv_sec) &&
              read->modifiedNanoseconds == static_cast<std::int64_t>(target->st_mtim.tv_nsec);
  return same ? FileRefusal::none : FileRefusal::lockLost;
}

// Whether a replacement may still take the target's place: asked again
// rather than remembered, so that a call that stalled for long learns what
// the file system did meanwhile.
FileRefusal guardHolds(const Replacement& replacement, int at, const struct stat* target) {
  if (!replacement.guard) return FileRefusal::none;
  if (FileRefusal refusal = lockStillOurs(*replacement.guard); refusal != FileRefusal::none) return refusal;
  if (FileRefusal refusal = lockFileStillTheSame(*replacement.guard, at); refusal != FileRefusal::none) return refusal;
  return targetStillAsRead(*replacement.guard, at, replacement.targetName, target);
}

}  // namespace

// Makes the hidden new file beside `target`, its name in `newName`. While
// the board's lock is held, the user's own name on this host,
// ".SALUTRON.CFG.HOST.UID.new": one name only, so that what a killed call
// left is the next such call's to remove, without a look through the
// directory, and no more than one is ever left (calls that run unlocked at
// once must not remove each other's). Elsewhere, or with that name another
// user's, a name of this call's own, with the process and a random part in
// it, that no other call, here or on another host sharing the directory,
// makes or renames a file under. Short, so that even a long target leaves
// room.
Descriptor PosixFiles::makeNewFile(int at, const std::string& target, const std::optional<ReplacementGuard>& guard,
                                   std::string& newName) {
  std::string base = replacementBase(target) + hostTag() + ".";
  Descriptor fd;
  if (guard && guard->heldLock != nullptr) {
    newName = base + std::to_string(effectiveUser()) + ".new";
    fd = openOwnNewFile(at, newName);
  }
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts && !fd && (newName.empty() || errno == EEXIST); ++attempt) {
    char part[16];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    newName = base + std::to_string(getpid()) + "." + part + ".new";
    fd = Descriptor(retrying(
        [&] { return openat(at, newName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  }
  return fd;
}

Result<Replacement> PosixFiles::beginReplacement(const Entry& entry, std::optional<ReplacementGuard> guard) {
  ignoreFileSizeSignal();
  Result<Reached> reached = reach(entry);
  if (!reached) return reached.refusal();
  struct stat status {};
  if (reached->name == "." || (reached->found && S_ISDIR(reached->found->st_mode))) return FileRefusal::isDirectory;
  int at = reached->directory.as<PosixDirectory>().fd.get();
  // A target read under the lock that the running user cannot give a new
  // file's attributes to is rewritten in place: its new bytes are gathered
  // in memory, and no name is made in the directory.
  bool inPlace = guard && guard->targetAsRead && guard->targetAsRead->regularFile &&
                 !mayGiveAttributes(*this, *guard->targetAsRead);
  std::string newName;
  // From here until the new file is renamed in or removed, no signal ends the run.
  holdSignals();
  Descriptor fd =
      inPlace ? Descriptor(memfd_create("SALUTRON.new", MFD_CLOEXEC)) : makeNewFile(at, reached->name, guard, newName);
  if (!fd) {
    int error = errno;
    releaseSignals();
    forgetNames(reached->directory);
    return refusalOf(error, !inPlace);
  }
  if (!inPlace) noteNameMade(reached->directory, newName);
  // Its description, and its owner and group until the commit changes them.
  bool described = fstat(fd.get(), &status) == 0;
  Replacement replacement;
  replacement.handle = keep(std::move(fd), status);
  if (described) {
    open_[replacement.handle.number()].made = status;
  } else {
    open_[replacement.handle.number()].justOpened.reset();
  }
  replacement.directory = reached->directory;
  replacement.newName = newName;
  replacement.targetName = reached->name;
  replacement.guard = guard;
  replacement.inPlace = inPlace;
  return replacement;
}

// What a commit works with: the replacement, and what is known of its new
// file, as it was made and as it is after its attributes.
struct PosixFiles::Commit {
  Replacement replacement;
  int fd = -1;
  int at = -1;
  std::optional<struct stat> made;
  std::optional<struct stat> now;
  // The new file could not take the target's owner, group and bits: the
  // target is rewritten in place instead, so that every node that could
  // write it still can.
  bool inPlace = false;

  // The new file as the call knows it, to tell it from one made under its
  // name since.
  const struct stat* ours() const { return now ? &*now : made ? &*made : nullptr; }
};

// The steps: the new file given its date and attributes and written
// through; then the target rewritten in place, or the guard looked at once
// more and the new file renamed in; the directory written through after a
// rename.
FileRefusal PosixFiles::commitReplacement(Replacement replacement) {
  Commit commit;
  commit.fd = replacement.handle.number();
  commit.at = replacement.directory.as<PosixDirectory>().fd.get();
  if (auto kept = open_.find(commit.fd); kept != open_.end()) commit.made = kept->second.made;
  commit.inPlace = replacement.inPlace;
  commit.replacement = std::move(replacement);
  FileRefusal refusal = commit.inPlace ? FileRefusal::none : writeThrough(commit);
  if (refusal == FileRefusal::none && commit.inPlace) refusal = rewriteInPlace(commit);
  FileRefusal closed = close(std::move(commit.replacement.handle));
  if (refusal == FileRefusal::none) refusal = closed;
  if (refusal == FileRefusal::none && !commit.inPlace) refusal = renameIn(commit);
  const Replacement& done = commit.replacement;
  // A new file that is no longer under its name was removed by the next
  // holder of the lock, as a leftover of a call that lost it: this one.
  bool named = !done.newName.empty();
  bool newFileLeft = named && (refusal != FileRefusal::none || commit.inPlace);
  if (newFileLeft && (commit.ours() == nullptr || nameLeadsTo(commit.at, done.newName, *commit.ours())))
    unlinkat(commit.at, done.newName.c_str(), 0);
  releaseSignals();
  if (refusal != FileRefusal::none) {
    forgetNames(done.directory);
    return refusal;
  }
  if (named) noteNameGone(done.directory, done.newName);
  if (commit.inPlace) return FileRefusal::none;
  noteNameMade(done.directory, done.targetName);
  // The rename reaches the medium with the directory. The old file is
  // gone by now, but a run that cannot make the change last must say so.
  return syncDirectory(done.directory.as<PosixDirectory>());
}

// The new file's date and the target's owner, group and bits, then its
// bytes on the medium with them, so that the file a rename puts in place
// is whole with them in every state a power cut can leave. The date given
// is read back: one the file system could not keep is reported.
FileRefusal PosixFiles::writeThrough(Commit& commit) {
  const std::optional<ClockReading>& moment = commit.replacement.stamp;
  bool stamped = moment && setStamp(commit.fd, *moment);
  FileRefusal refusal = giveOldAttributes(commit);
  if ((stamped || commit.ours() == nullptr) && !commit.now) {
    struct stat status {};
    if (fstat(commit.fd, &status) == 0) commit.now = status;
  }
  if (stamped && commit.now && !dateKept(commit.now->st_mtim, *moment))
    reportDateNotKept(commit.replacement.targetPath(), commit.now->st_mtim, *moment);
  // One rewritten in place is read back, never put in place itself.
  if (refusal == FileRefusal::none && !commit.inPlace && retrying([&] { return fsync(commit.fd); }) != 0)
    refusal = refusalOf(errno);
  return refusal;
}

// The last look before the rename, and the rename; what is left is the
// time between this answer and the rename's reaching the file system.
FileRefusal PosixFiles::renameIn(Commit& commit) {
  const Replacement& replacement = commit.replacement;
  if (commit.ours() != nullptr && !nameLeadsTo(commit.at, replacement.newName, *commit.ours()))
    return FileRefusal::lockLost;
  if (FileRefusal refusal = guardHolds(replacement, commit.at, nullptr); refusal != FileRefusal::none) return refusal;
  if (renameat(commit.at, replacement.newName.c_str(), commit.at, replacement.targetName.c_str()) != 0)
    // Its own new file gone at the rename: removed meanwhile by the next
    // holder of the lock.
    return errno == ENOENT && replacement.guard ? FileRefusal::lockLost : refusalOf(errno);
  return FileRefusal::none;
}

// Writes the directory through to the medium: through the descriptor a
// listing of it opened, when the call keeps one. File systems that cannot
// sync a directory (EINVAL) have nothing to report.
FileRefusal PosixFiles::syncDirectory(PosixDirectory& directory) {
  Descriptor opened;
  int readable = directory.readable.get();
  if (readable < 0) {
    opened = Descriptor(openat(directory.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    readable = opened.get();
  }
  if (readable < 0) return FileRefusal::none;
  if (fsync(readable) != 0 && errno != EINVAL && errno != EROFS) return FileRefusal::deviceIo;
  return FileRefusal::none;
}

void PosixFiles::abandonReplacement(Replacement replacement) {
  int at =
      replacement.directory.refusal() == FileRefusal::none ? replacement.directory.as<PosixDirectory>().fd.get() : -1;
  struct stat file {};
  bool ours = !replacement.newName.empty() && (!replacement.handle || (fstat(replacement.handle.number(), &file) == 0 &&
                                                                       nameLeadsTo(at, replacement.newName, file)));
  close(std::move(replacement.handle));
  if (ours && at >= 0) {
    unlinkat(at, replacement.newName.c_str(), 0);
    noteNameGone(replacement.directory, replacement.newName);
  }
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
// when the writer is root; where it could not get all three, the commit
// rewrites the target in place instead.
// A guarded replacement's target is the file read under the lock, which the
// guard confirms just before the rename: its attributes are those read then
// (none: still missing). Another's target is looked up here; on a network
// client that renews the name, which the rename then meets.
FileRefusal PosixFiles::giveOldAttributes(Commit& commit) {
  const Replacement& replacement = commit.replacement;
  struct stat old {};
  bool found = false;
  if (replacement.guard) {
    const std::optional<HandleInfo>& read = replacement.guard->targetAsRead;
    found = read && read->regularFile;
    if (found) {
      old.st_mode = S_IFREG | static_cast<mode_t>(read->permissions);
      old.st_uid = static_cast<uid_t>(read->ownerId);
      old.st_gid = static_cast<gid_t>(read->groupId);
    }
  } else {
    found = fstatat(commit.at, replacement.targetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  }
  if (!found) {
    mode_t mode = replacement.newFilePermissions ? static_cast<mode_t>(*replacement.newFilePermissions)
                                                 : newFileModeIn(commit.at);
    return fchmod(commit.fd, mode) == 0 ? FileRefusal::none : refusalOf(errno);
  }
  struct stat made {};
  if (commit.made) {
    made = *commit.made;
  } else if (fstat(commit.fd, &made) != 0) {
    return refusalOf(errno);
  }
  // Whether the owner and group could be given is read back below, and a
  // file that did not get them is rewritten in place: the results can go.
  if (effectiveUser() == 0) {
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) [[maybe_unused]]
      int owned = fchown(commit.fd, old.st_uid, old.st_gid);
  } else if (made.st_gid != old.st_gid) {
    [[maybe_unused]] int grouped = fchown(commit.fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(commit.fd, old.st_mode & 07777) != 0) return refusalOf(errno);
  if (fstat(commit.fd, &made) != 0) return refusalOf(errno);
  commit.now = made;
  commit.inPlace =
      made.st_uid != old.st_uid || made.st_gid != old.st_gid || (made.st_mode & 07777) != (old.st_mode & 07777);
  return FileRefusal::none;
}

// Writes the new file's bytes over the target itself, which keeps its
// owner, group and bits, so that a power cut leaves it the old file or the
// new one, as it reads, in every state: its size never shrinks before the
// new bytes are in. A longer file first grows by 1Ah bytes after the old
// lines, written through, where a text file's reading stops; then the new
// bytes go over the old in one write, padded with 1Ah to the old length,
// and are written through; a shorter file is cut to its length last, which
// need not reach the medium (until it does, the reading stops at the first
// 1Ah). The room is taken before a byte of the old content is touched, so
// that a full disk fails first.
FileRefusal PosixFiles::rewriteInPlace(Commit& commit) {
  const Replacement& replacement = commit.replacement;
  std::string bytes;
  if (FileRefusal refusal = readAll(commit.fd, bytes); refusal != FileRefusal::none) return refusal;
  auto size = static_cast<off_t>(bytes.size());
  Descriptor out(retrying([&] {
    return openat(commit.at, replacement.targetName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }));
  if (!out) return refusalOf(errno);
  struct stat status {};
  if (fstat(out.get(), &status) != 0 || !S_ISREG(status.st_mode)) return FileRefusal::notRegularFile;
  if (FileRefusal refusal = guardHolds(replacement, commit.at, &status); refusal != FileRefusal::none) return refusal;
  off_t old = status.st_size;
  if (size > old) {
    int error = posix_fallocate(out.get(), 0, size);
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) return refusalOf(error);
    std::string grown(static_cast<std::size_t>(size - old), kEndOfText);
    if (FileRefusal refusal = writeAllAt(out.get(), grown, old); refusal != FileRefusal::none) return refusal;
    if (retrying([&] { return fsync(out.get()); }) != 0) return refusalOf(errno);
  }
  if (size < old) bytes.append(static_cast<std::size_t>(old - size), kEndOfText);
  if (FileRefusal refusal = writeAllAt(out.get(), bytes, 0); refusal != FileRefusal::none) return refusal;
  // Only the owner may set a file's times: anyone else's rewrite is dated
  // by the write itself, with the clock of the host or the file server.
  if (replacement.stamp && status.st_uid == effectiveUser())
    stamp(out.get(), *replacement.stamp, replacement.targetPath());
  if (retrying([&] { return fsync(out.get()); }) != 0) return refusalOf(errno);
  if (size < old && retrying([&] { return ftruncate(out.get(), size); }) != 0) return refusalOf(errno);
  return FileRefusal::none;
}

}  // namespace salutron
