#include "platform/home_locks_posix.h"

#include <sys/sysmacros.h>

#include <array>

#include "platform/file_text_posix.h"

namespace salutron {
namespace {

// The FUSE clients known to keep locks in the kernel of their host: they
// have no lock operations, so the kernel grants every lock itself. Each by
// the type it mounts as (the OpenAFS client gives no subtype, only its
// source) and how a line names it.
struct FuseClient {
  std::string_view type;
  std::string_view source;  // any when empty
  std::string_view told;
};
constexpr std::array<FuseClient, 3> kFuseWithoutLocks{{
    {"fuse.sshfs", "", "sshfs"},
    {"fuse.rclone", "", "an rclone mount"},
    {"fuse", "AFS", "the OpenAFS FUSE client"},
}};

std::string_view field(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return word;
}

bool hasOption(std::string_view options, std::string_view wanted) {
  while (!options.empty()) {
    std::size_t comma = options.find(',');
    if (options.substr(0, comma) == wanted) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

bool hasOptionOf(const MountLine& mount, std::string_view wanted) {
  return hasOption(mount.mountOptions, wanted) || hasOption(mount.superOptions, wanted);
}

}  // namespace

// ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS
std::optional<MountLine> parseMountLine(std::string_view line) {
  MountLine mount;
  std::string_view rest = line;
  field(rest);
  field(rest);
  mount.device = std::string(field(rest));
  field(rest);
  field(rest);
  mount.mountOptions = std::string(field(rest));
  for (std::string_view tag = field(rest); tag != "-"; tag = field(rest))
    if (tag.empty()) return std::nullopt;
  mount.type = std::string(field(rest));
  mount.source = std::string(field(rest));
  mount.superOptions = std::string(field(rest));
  if (mount.device.empty() || mount.type.empty()) return std::nullopt;
  return mount;
}

std::optional<std::string> homeLocksOf(const MountLine& mount) {
  std::string_view type = mount.type;
  for (const FuseClient& client : kFuseWithoutLocks)
    if (type == client.type && (client.source.empty() || mount.source == client.source))
      return std::string(client.told);
  // The kernel's NFS client keeps fcntl locks at home with nolock (which
  // shows as local_lock=all) or local_lock=posix.
  if (type == "nfs" || type == "nfs4") {
    for (std::string_view option : {"local_lock=all", "local_lock=posix"})
      if (hasOptionOf(mount, option)) return "NFS mounted with " + std::string(option);
    return std::nullopt;
  }
  if ((type == "cifs" || type == "smb3") && hasOptionOf(mount, "nobrl")) return std::string("SMB mounted with nobrl");
  return std::nullopt;
}

std::optional<std::string> homeLocksOfDevice(dev_t device) {
  if (major(device) != 0) return std::nullopt;
  std::optional<std::string> table = fileText("/proc/self/mountinfo");
  if (!table) return std::nullopt;
  std::string wanted = "0:" + std::to_string(minor(device));
  std::string_view rest = *table;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::optional<MountLine> mount = parseMountLine(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (mount && mount->device == wanted) return homeLocksOf(*mount);
  }
  return std::nullopt;
}

}  // namespace salutron
