// Listing a directory, and renewing the names a network client keeps.
#include "platform/files_posix.h"

#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/host_path.h"

namespace salutron {

using namespace posix;

namespace {

bool settledSince(const struct timespec& changed) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed.tv_sec >= 1;
}

// FUSE (GlusterFS, sshfs), NFS, SMB and CIFS, 9P, Ceph and AFS.
bool onTheNetwork(const struct statfs& system) {
  constexpr unsigned long kNetworkTypes[] = {
      FUSE_SUPER_MAGIC, NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,
      V9FS_MAGIC,       CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC, AFS_FS_MAGIC,
  };
  auto type = static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) != std::end(kNetworkTypes);
}

}  // namespace

// A directory is read again only once it has changed, which its
// modification time tells: one stat instead of a read of every entry. A
// directory changed just now is not kept: its time may not show the next
// change within the same clock tick.
FileRefusal PosixFiles::listDirectory(DirectoryHandle directory, std::vector<std::string>& names) {
  return listPath(pathOf({directory, "."}), names);
}

FileRefusal PosixFiles::listPath(const std::string& path, std::vector<std::string>& names) {
  // The directory itself, walked to by handle under the link rule.
  WalkedPath walked;
  FileRefusal refusal = walkPath(joinedPath(path, "."), walked);
  if (refusal == FileRefusal::noSuchFile) return FileRefusal::noSuchDirectory;
  if (refusal != FileRefusal::none) return refusal;
  // Read once per call: what the call changes in it since is noted.
  std::string walkedTo = walked.path();
  if (const std::vector<std::string>* seen = rememberedListing(walkedTo)) {
    names = *seen;
    return FileRefusal::none;
  }
  refusal = listAfresh(walked.directory(), walkedTo, names);
  if (refusal == FileRefusal::none) rememberListing(walkedTo, names);
  return refusal;
}

FileRefusal PosixFiles::listAfresh(int directory, const std::string& path, std::vector<std::string>& names) {
  struct stat status {};
  bool known = fstat(directory, &status) == 0;
  auto listing = listings_.find(path);
  if (known && listing != listings_.end() && listing->second.node == status.st_ino &&
      listing->second.changed.tv_sec == status.st_mtim.tv_sec &&
      listing->second.changed.tv_nsec == status.st_mtim.tv_nsec) {
    names = listing->second.names;
    return FileRefusal::none;
  }
  FileRefusal refusal = readDirectory(directory, path, names);
  if (refusal == FileRefusal::none && known && settledSince(status.st_mtim))
    listings_[path] = Listing{status.st_ino, status.st_mtim, names};
  return refusal;
}

// Reads the directory that `directory` (a handle for *at calls) stands for,
// by getdents64 itself: a directory stream (fdopendir) would look at the
// handle first (fstat, and fcntl twice), a round trip on a network file
// system. Each listing opens the directory afresh, so that a network client
// reads it from the server; the handle is then kept for the call, which
// syncs the directory through it after a rename there (`path`, the
// directory as walked to) instead of opening it once more.
FileRefusal PosixFiles::readDirectory(int directory, const std::string& path, std::vector<std::string>& names) {
  names.clear();
  int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refusalOf(errno);
  alignas(struct dirent64) char block[32768];
  int error = 0;
  for (;;) {
    ssize_t got = getdents64(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  if (!keepReadableDirectory(path, directory, fd)) ::close(fd);
  return error == 0 ? FileRefusal::none : refusalOf(error);
}

// Only a network file system can hold names that another host has
// changed; a local one is not read at all, however large the directory.
// Through the directory's handle that the call keeps: the path is not
// looked up again on the way.
FileRefusal PosixFiles::renewNames(DirectoryHandle held) {
  std::string directory = pathOf({held, "."});
  WalkedPath walked;
  if (FileRefusal refusal = walkPath(joinedPath(directory, "."), walked); refusal != FileRefusal::none) return refusal;
  forgetNamesIn(walked.path());
  struct statfs system {};
  if (fstatfs(walked.directory(), &system) != 0 || !onTheNetwork(system)) return FileRefusal::none;
  std::vector<std::string> names;
  FileRefusal refusal = readDirectory(walked.directory(), walked.path(), names);
  // What was just read is the listing the call keeps for the directory, so
  // that a later look (for a name's spelling, for leftovers) reads it no
  // second time.
  if (refusal == FileRefusal::none) rememberListing(walked.path(), names);
  return refusal;
}

}  // namespace salutron
