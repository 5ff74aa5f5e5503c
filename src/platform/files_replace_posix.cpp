// The replacement of a file by a new one written beside it: begun, put in
// place (renamed in, or rewritten in place), or abandoned.
#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <random>

#include "platform/date_kept_posix.h"
#include "platform/host_path.h"

namespace salutron {

using namespace posix;

namespace {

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

}  // namespace

FileRefusal PosixFiles::beginReplacement(const std::string& target, Replacement& replacement) {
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
  // The directory's handle the commit renames through; without one (no
  // handle left to keep it by), the new file goes at once.
  std::string targetPath = walked.path();
  int directory = walked.release();
  if (directory < 0) {
    int error = errno;
    unlinkat(at, newName.c_str(), 0);
    ::close(fd);
    clearPending();
    forgetNamesIn(walked.directoryPath());
    return refusalOf(error, true);
  }
  noteNameMade(walked.directoryPath(), newName);
  // Its description, and its owner and group until the commit changes them.
  struct stat made{};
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
  if (replacement.stamp) stamp(fd, *replacement.stamp, replacement.targetPath);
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
    refusal = rewriteInPlace(fd, at, targetName, replacement.stamp, replacement.targetPath);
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

void PosixFiles::abandonReplacement(const Replacement& replacement) {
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

// Whether `name` in `directory` still names this very file (not one made
// under the same name since).
bool PosixFiles::nameLeadsTo(int directory, const std::string& name, const struct stat& file) {
  struct stat named {};
  return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

// Dates the file with the writer's own reading, so that the date it shows
// is that of the call rather than of a file server's clock. Dropped when
// refused on purpose: only the owner may give a file a time of his choosing
// (a member rewriting in place is not), and the file then keeps the time of
// its writing, which the day count allows for. The date given is read back:
// one the file system could not keep is reported.
void PosixFiles::stamp(int fd, const ClockReading& moment, const std::string& path) {
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {static_cast<time_t>(moment.epochSeconds),
                               static_cast<long>(moment.epochNanoseconds)}};
  if (futimens(fd, times) != 0) return;
  struct stat kept{};
  if (fstat(fd, &kept) == 0 && !dateKept(kept.st_mtim, moment))
    reportDateNotKept(path, kept.st_mtim, moment);
}

// Gives the new file the owner, group and permission bits of the file it
// replaces: the group whenever the writer belongs to it, the owner too
// when the writer is root. `inPlace` tells that it could not get all
// three, so that renaming it in would lock other nodes out.
// The target is looked up by name once more just before the rename: on a
// network client that renews the name, which the rename then meets.
// `made`, when `known`, is what the new file was at its making; it is
// left as what it is afterwards, or not known.
FileRefusal PosixFiles::giveOldAttributes(int fd, int at, const std::string& target, bool& inPlace,
                                          struct stat& made, bool& known) {
  struct stat old{};
  if (fstatat(at, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
    known = false;
    return fchmod(fd, newFileModeIn(at)) == 0 ? FileRefusal::none : refusalOf(errno);
  }
  if (!known && fstat(fd, &made) != 0) return refusalOf(errno);
  known = false;
  // Whether the owner and group could be given is read back below, and a
  // file that did not get them is rewritten in place: the results can go.
  if (effectiveUser() == 0) {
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
FileRefusal PosixFiles::rewriteInPlace(int fd, int at, const std::string& target,
                                       const std::optional<ClockReading>& moment,
                                       const std::string& targetPath) {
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
  // Only the owner may set a file's times: anyone else's rewrite is dated
  // by the write itself, with the clock of the host or the file server.
  if (refusal == FileRefusal::none && moment && status.st_uid == effectiveUser())
    stamp(out, *moment, targetPath);
  if (refusal == FileRefusal::none && retrying([&] { return fsync(out); }) != 0)
    refusal = refusalOf(errno);
  ::close(out);
  return refusal;
}

void removePendingReplacement() noexcept {
  if (pendingSet) unlink(pendingPath);
}

}  // namespace salutron
