// Listing a directory, and renewing the names a network client keeps.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/files_posix.h"

namespace salutron {

using namespace posix;

namespace {

bool settledSince(const struct timespec& changed) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed.tv_sec >= 1;
}

}  // namespace

// FUSE (GlusterFS, sshfs), NFS, SMB and CIFS, 9P, Ceph and AFS.
bool posix::onTheNetwork(const struct statfs& system) {
  constexpr unsigned long kNetworkTypes[] = {
      FUSE_SUPER_MAGIC, NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC,
      V9FS_MAGIC,       CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC, AFS_FS_MAGIC,
  };
  auto type = static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) != std::end(kNetworkTypes);
}

// Asked once per device and call: on a FUSE file system the question is a
// request to its client.
bool PosixFiles::onTheNetwork(int fd, dev_t device) {
  auto known = networkDevices_.find(device);
  if (known != networkDevices_.end()) return known->second;
  struct statfs system {};
  bool network = fstatfs(fd, &system) == 0 && posix::onTheNetwork(system);
  networkDevices_[device] = network;
  return network;
}

namespace {

// The refusal of a directory the call could not reach, as a listing tells it.
FileRefusal unreached(const DirectoryHandle& directory) {
  return directory.refusal() == FileRefusal::noSuchFile ? FileRefusal::noSuchDirectory : directory.refusal();
}

}  // namespace

// Read once per call: what the call changes in it since is noted.
Result<std::vector<std::string>> PosixFiles::listDirectory(const DirectoryHandle& directory) {
  if (directory.refusal() != FileRefusal::none) return unreached(directory);
  auto& held = directory.as<PosixDirectory>();
  if (held.names) return *held.names;
  Result<std::vector<std::string>> names = listAfresh(held);
  if (names) held.names = *names;
  return names;
}

// A directory is read again only once it has changed, which its
// modification time tells: one stat instead of a read of every entry. A
// directory changed just now is not kept: its time may not show the next
// change within the same clock tick.
Result<std::vector<std::string>> PosixFiles::listAfresh(PosixDirectory& directory) {
  struct stat status {};
  bool known = fstat(directory.fd.get(), &status) == 0;
  const std::optional<PosixDirectory::Settled>& settled = directory.settled;
  if (known && settled && settled->node == status.st_ino && settled->changed.tv_sec == status.st_mtim.tv_sec &&
      settled->changed.tv_nsec == status.st_mtim.tv_nsec)
    return settled->names;
  std::vector<std::string> names;
  if (FileRefusal refusal = readDirectory(directory, names); refusal != FileRefusal::none) return refusal;
  if (known && settledSince(status.st_mtim))
    directory.settled = PosixDirectory::Settled{status.st_ino, status.st_mtim, names};
  return names;
}

// Reads the directory by getdents64 itself: a directory stream (fdopendir)
// would look at the handle first (fstat, and fcntl twice), a round trip on a
// network file system. Each listing opens the directory afresh, so that a
// network client reads it from the server; that descriptor is then kept for
// the call, which syncs the directory through it after a rename there
// instead of opening it once more.
FileRefusal PosixFiles::readDirectory(PosixDirectory& directory, std::vector<std::string>& names) {
  names.clear();
  Descriptor fd(openat(directory.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return refusalOf(errno);
  alignas(struct dirent64) char block[32768];
  int error = 0;
  for (;;) {
    ssize_t got = getdents64(fd.get(), block, sizeof block);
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
  directory.readable = std::move(fd);
  return error == 0 ? FileRefusal::none : refusalOf(error);
}

// Only a network file system can hold names that another host has
// changed; a local one is not read at all, however large the directory.
// Through the directory's handle that the call keeps: the path is not
// looked up again on the way.
FileRefusal PosixFiles::renewNames(const DirectoryHandle& directory) {
  if (directory.refusal() != FileRefusal::none) return unreached(directory);
  forgetNames(directory);
  auto& held = directory.as<PosixDirectory>();
  struct stat status {};
  if (fstat(held.fd.get(), &status) != 0 || !onTheNetwork(held.fd.get(), status.st_dev)) return FileRefusal::none;
  std::vector<std::string> names;
  FileRefusal refusal = readDirectory(held, names);
  // What was just read is the listing the call keeps for the directory, so
  // that a later look (for a name's spelling, for leftovers) reads it no
  // second time.
  if (refusal == FileRefusal::none) held.names = std::move(names);
  return refusal;
}

}  // namespace salutron
