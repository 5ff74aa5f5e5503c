// File systems whose locks stay on the host that takes them.
//
// A lock the kernel grants on such a file system is never sent to its
// server (sshfs and the other FUSE clients without lock operations; an NFS
// mount with `nolock` or `local_lock=posix|all`; an SMB mount with
// `nobrl`): a node on another host that mounts the same board locks it too,
// at the same moment, and the two get one number. Whether a board is on
// one is read off the mount table, /proc/self/mountinfo.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace salutron {

// One line of a mount table: the file system's device ("0:52"), its type
// ("fuse.sshfs", "nfs4"), its source ("host:/srv") and its two lists of
// options, the mount's and the file system's own.
struct MountLine {
  std::string device;
  std::string type;
  std::string source;
  std::string mountOptions;
  std::string superOptions;
};
std::optional<MountLine> parseMountLine(std::string_view line);

// What the mount is, in the words of a line on standard error ("sshfs",
// "NFS mounted with local_lock=all"), when its locks stay on the host;
// nothing when they reach its server, or it has none.
std::optional<std::string> homeLocksOf(const MountLine& mount);

// The same for the file system of the device `device` (a stat's st_dev), as
// the running process's mount table shows it. Only file systems without a
// disk of their own (a device numbered 0:N: FUSE, NFS, SMB and the like)
// are looked up, so a board on a local disk costs nothing. Nothing when the
// table cannot be read.
std::optional<std::string> homeLocksOfDevice(dev_t device);

}  // namespace salutron
