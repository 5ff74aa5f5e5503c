/*
 * For root, walks a path from the front, keeping the resolved prefix in one string and the parts
 * still to visit on a stack. A link's target goes onto that stack, so links inside it meet the
 * same ownership check. Other users get their path back unchanged.
 */
#include "platform/trusted_path_posix.h"
#include "platform/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace salutron {
namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit before ELOOP

bool isRoot() { return geteuid() == 0; }

// The parts of a path, last first, so that the next one is at the back.
void pushParts(const std::string& path, std::vector<std::string>& pending) {
  // Empty parts are dropped: "/a//b/" pushes b, then a.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

FileRefusal trustedPath(const std::string& path, std::string& resolved) {
  // A refusal leaves this unresolved path in place.
  resolved = path;
  if (!isRoot()) return FileRefusal::none;
  std::string done = "/";
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return FileRefusal::noSuchDirectory;
    done = cwd;
  }
  std::vector<std::string> pending;
  pushParts(path, pending);
  int links = 0;
  while (!pending.empty()) {
    std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    // Applied to the resolved prefix, so after a link it climbs from where the link led.
    if (part == "..") {
      done = parentOf(done);
      continue;
    }
    std::string next = joinedPath(done, part);
    struct stat entry{};
    if (lstat(next.c_str(), &entry) != 0) {
      // Nothing there (yet): the rest is made or refused by the open itself.
      done = next;
      while (!pending.empty()) {
        done = joinedPath(done, pending.back());
        pending.pop_back();
      }
      break;
    }
    if (!S_ISLNK(entry.st_mode)) {
      done = next;
      continue;
    }
    struct stat directory{};
    if (stat(done.c_str(), &directory) != 0) return FileRefusal::noSuchDirectory;
    // With uid 1000 owning the link, a directory of uid 1000 passes and one of root's is refused.
    if (entry.st_uid != 0 && entry.st_uid != directory.st_uid) return FileRefusal::untrustedLink;
    // The 41st link is refused, which also ends a cycle.
    if (++links > kMostLinks) return FileRefusal::other;
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(next.c_str(), target.data(), target.size());
    if (length < 0) return FileRefusal::other;
    target.resize(static_cast<std::size_t>(length));
    // A relative target continues from the link's own directory, which the prefix still names.
    if (!target.empty() && target[0] == '/') done = "/";
    pushParts(target, pending);
  }
  resolved = done;
  return FileRefusal::none;
}

// Other users' paths may still end in a link, so they get no flag.
int trustedOpenFlags() { return isRoot() ? O_NOFOLLOW : 0; }

}  // namespace salutron
