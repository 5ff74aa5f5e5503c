#include "platform/walked_path_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/directory_reuse.h"
#include "platform/host_path.h"
#include "platform/user_database_posix.h"

namespace salutron {
namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit before ELOOP

// The parts of a path, last first, so that the next one is at the back.
void pushParts(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> parts = partsOf(path);
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

int openDirectory(int at, const char* name) { return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

std::optional<uid_t> boardOwner;
std::optional<RefusedLink> refusedLink;

bool trusted(const struct stat& link) {
  return link.st_uid == effectiveUser() || link.st_uid == 0 || (boardOwner && link.st_uid == *boardOwner);
}

// What this call has looked up, while a DirectoryReuse lives: each
// directory walked through (by the host path walked to it, with a handle of
// its own), what each last part was found to be, and each directory listing.
// A change the call makes to a name forgets what was seen of it. The
// working directory is among the directories from the start, under the
// path the host gives for it: every name under that path is reached from
// the directory the call started in, whatever is renamed on the way.
struct CallMemory {
  std::map<std::string, int> directories;
  std::map<std::string, std::optional<struct stat>> entries;  // nothing: missing
  std::map<std::string, std::vector<std::string>> listings;
  std::map<std::string, int> readable;  // handles that read a kept directory
  std::optional<std::string> workingDirectory;
  int workingHandle = -1;
};
CallMemory* memory = nullptr;

// The directory walked to as `path` before, kept by the call (not to be
// closed); -1 when none.
int reusedDirectory(const std::string& path) {
  if (memory == nullptr) return -1;
  auto found = memory->directories.find(path);
  return found == memory->directories.end() ? -1 : found->second;
}

// Hands `directory`, walked to as `path`, to the call to keep; false when
// there is no call to keep it (or it keeps one already), and the walk keeps
// its own.
bool keepDirectory(const std::string& path, int directory) {
  if (memory == nullptr || memory->directories.count(path) != 0) return false;
  memory->directories.emplace(path, directory);
  return true;
}

std::optional<std::string> readWorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return buffer.substr(0, buffer.find('\0'));
}

// The look at `path` made before in this call, if any.
const std::optional<struct stat>* rememberedEntry(const std::string& path) {
  if (memory == nullptr) return nullptr;
  auto found = memory->entries.find(path);
  return found == memory->entries.end() ? nullptr : &found->second;
}

// A link is looked at afresh each time: whether it may be followed depends
// on its owner at that moment.
void rememberEntry(const std::string& path, const struct stat* entry) {
  if (memory == nullptr || (entry != nullptr && S_ISLNK(entry->st_mode))) return;
  memory->entries[path] = entry == nullptr ? std::nullopt : std::optional<struct stat>(*entry);
}

// The directory a walk stands in: its own handle, or one the call keeps.
struct Standing {
  int fd = -1;
  bool owned = false;

  Standing() = default;
  Standing(const Standing&) = delete;
  Standing& operator=(const Standing&) = delete;
  ~Standing() { moveTo(-1, false); }

  void moveTo(int next, bool nextOwned) {
    if (owned && fd >= 0) close(fd);
    fd = next;
    owned = nextOwned;
  }
  // A directory the walk opened itself: kept by the call when there is one.
  void openedAs(int next, const std::string& path) { moveTo(next, !keepDirectory(path, next)); }
};

// The root, opened once a call.
int rootDirectory(Standing& standing) {
  if (int kept = reusedDirectory("/"); kept >= 0) {
    standing.moveTo(kept, false);
    return kept;
  }
  int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root >= 0) standing.openedAs(root, "/");
  return root;
}

}  // namespace

DirectoryReuse::DirectoryReuse() {
  if (memory != nullptr) return;
  memory = new CallMemory;
  // Opened before its path is asked for: whatever the path then names, the
  // handle is the directory the call was started in.
  memory->workingHandle = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  memory->workingDirectory = readWorkingDirectory();
  if (memory->workingHandle >= 0 && memory->workingDirectory &&
      !keepDirectory(*memory->workingDirectory, memory->workingHandle)) {
    close(memory->workingHandle);
    memory->workingHandle = -1;
  }
}

DirectoryReuse::~DirectoryReuse() {
  if (memory == nullptr) return;
  for (const auto& [path, directory] : memory->directories) close(directory);
  for (const auto& [path, directory] : memory->readable) close(directory);
  if (memory->workingHandle >= 0 && !memory->workingDirectory) close(memory->workingHandle);
  delete memory;
  memory = nullptr;
}

std::optional<std::string> workingDirectoryPath() {
  if (memory != nullptr) return memory->workingDirectory;
  return readWorkingDirectory();
}

const std::vector<std::string>* rememberedListing(const std::string& directory) {
  if (memory == nullptr) return nullptr;
  auto found = memory->listings.find(directory);
  return found == memory->listings.end() ? nullptr : &found->second;
}

void rememberListing(const std::string& directory, const std::vector<std::string>& names) {
  if (memory != nullptr) memory->listings[directory] = names;
}

void rememberFound(const std::string& directory, const std::string& name, const struct stat& entry) {
  rememberEntry(joinedPath(directory, name), &entry);
}

void noteNameMade(const std::string& directory, const std::string& name) {
  if (memory == nullptr) return;
  memory->entries.erase(joinedPath(directory, name));
  auto listing = memory->listings.find(directory);
  if (listing != memory->listings.end() &&
      std::find(listing->second.begin(), listing->second.end(), name) == listing->second.end())
    listing->second.push_back(name);
}

void noteNameGone(const std::string& directory, const std::string& name) {
  if (memory == nullptr) return;
  memory->entries.erase(joinedPath(directory, name));
  auto listing = memory->listings.find(directory);
  if (listing != memory->listings.end())
    listing->second.erase(std::remove(listing->second.begin(), listing->second.end(), name), listing->second.end());
}

void forgetNamesIn(const std::string& directory) {
  if (memory == nullptr) return;
  memory->listings.erase(directory);
  for (auto entry = memory->entries.begin(); entry != memory->entries.end();)
    entry = parentOf(entry->first) == directory ? memory->entries.erase(entry) : std::next(entry);
}

int keptReadableDirectory(const std::string& path) {
  if (memory == nullptr) return -1;
  auto found = memory->readable.find(path);
  return found == memory->readable.end() ? -1 : found->second;
}

bool keepReadableDirectory(const std::string& path, int base, int readable) {
  if (reusedDirectory(path) != base || base < 0) return false;
  auto [kept, made] = memory->readable.emplace(path, readable);
  if (!made) {
    close(kept->second);
    kept->second = readable;
  }
  return true;
}

WalkedPath::~WalkedPath() {
  if (owned_ && directory_ >= 0) close(directory_);
}

std::string WalkedPath::path() const { return name_ == "." ? directoryPath_ : joinedPath(directoryPath_, name_); }

int WalkedPath::release() {
  int directory = owned_ ? directory_ : fcntl(directory_, F_DUPFD_CLOEXEC, 0);
  directory_ = -1;
  owned_ = false;
  return directory;
}

namespace {

// One walk of a path, part by part, from the directory it starts in.
class Walk {
 public:
  Walk(const std::string& path, LastPart lastPart) : lastPart_(lastPart) { pushParts(path, pending_); }

  // Where a walk starts: the root for an absolute path, else the working
  // directory, which the call keeps from its start.
  FileRefusal start(bool absolute) {
    if (absolute) {
      if (startInKeptDirectory()) return FileRefusal::none;
      if (rootDirectory(current_) < 0) return refusalOfError(errno);
      return FileRefusal::none;
    }
    std::optional<std::string> here = workingDirectoryPath();
    if (!here) return FileRefusal::noSuchDirectory;
    done_ = *here;
    if (int kept = reusedDirectory(done_); kept >= 0) {
      current_.moveTo(kept, false);
      return FileRefusal::none;
    }
    int opened = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return refusalOfError(errno);
    current_.moveTo(opened, true);
    return FileRefusal::none;
  }

  FileRefusal run() {
    while (!pending_.empty()) {
      std::string part = pending_.back();
      pending_.pop_back();
      last_ = ".";
      if (part == ".") continue;
      bool ended = false;
      FileRefusal refusal = step(part, ended);
      if (refusal != FileRefusal::none || ended) return refusal;
    }
    return FileRefusal::none;
  }

  // What the walk reached: the directory (and whether the walk owns its
  // handle rather than the call), the last part, and the entry found.
  struct Reached {
    int directory = -1;
    bool owned = false;
    std::string name;
    std::string directoryPath;
    std::optional<struct stat> entry;
  };
  Reached reached() {
    Reached end{current_.fd, current_.owned, last_, done_, std::nullopt};
    if (found_) end.entry = entry_;
    current_.fd = -1;
    current_.owned = false;
    return end;
  }

 private:
  // An absolute path under a directory the call keeps (its working
  // directory above all) starts from the deepest such directory on its way,
  // without passing through the ones above it again.
  bool startInKeptDirectory() {
    std::string prefix = "/";
    std::size_t deepest = 0;
    std::string deepestPath;
    // The parts on the way, first at the back; the last part is no directory to start in.
    for (std::size_t taken = 1; taken < pending_.size(); ++taken) {
      const std::string& part = pending_[pending_.size() - taken];
      if (part == "." || part == "..") break;
      prefix = joinedPath(prefix, part);
      if (reusedDirectory(prefix) >= 0) {
        deepest = taken;
        deepestPath = prefix;
      }
    }
    if (deepest == 0) return false;
    pending_.resize(pending_.size() - deepest);
    done_ = deepestPath;
    current_.moveTo(reusedDirectory(done_), false);
    return true;
  }

  // One part; `ended` once the part is the last one the walk looks at.
  FileRefusal step(const std::string& part, bool& ended) {
    bool onTheWay = !pending_.empty();
    bool ahead = !onTheWay && lastPart_ == LastPart::enter;
    std::string entryPath = joinedPath(done_, part);
    // A directory this call walked through before is not looked up again.
    if (onTheWay || ahead) {
      if (int again = reusedDirectory(entryPath); again >= 0) {
        current_.moveTo(again, false);
        done_ = entryPath;
        return FileRefusal::none;
      }
    }
    if (part == "..") {
      int up = openDirectory(current_.fd, "..");
      if (up < 0) return refusalOfError(errno);
      current_.moveTo(up, true);
      done_ = parentOf(done_);
      return FileRefusal::none;
    }
    // A directory on the way is opened without a look first: the open takes
    // nothing but a directory and passes through no link, so only a part
    // that is not one (a link that may be followed, a file) is looked at.
    if ((onTheWay || ahead) && rememberedEntry(entryPath) == nullptr) {
      int next = openDirectory(current_.fd, part.c_str());
      if (next >= 0) {
        done_ = entryPath;
        current_.openedAs(next, done_);
        return FileRefusal::none;
      }
      if (ahead && errno == ENOENT) {
        rememberEntry(entryPath, nullptr);
        last_ = part;  // missing, as a look would have found
        ended = true;
        return FileRefusal::none;
      }
      if (errno != ENOTDIR && errno != ELOOP) return refusalOfError(errno);
    }
    struct stat entry {};
    if (FileRefusal refusal = look(part, entryPath, entry, ended); refusal != FileRefusal::none || ended)
      return refusal;
    if (S_ISLNK(entry.st_mode)) return followLink(part, entry);
    if (!onTheWay) {
      last_ = part;
      found_ = true;
      entry_ = entry;
      ended = true;
      return FileRefusal::none;
    }
    if (!S_ISDIR(entry.st_mode)) return FileRefusal::noSuchDirectory;
    int next = openDirectory(current_.fd, part.c_str());
    // A link or something else put there since the look: never passed through.
    if (next < 0) return errno == ELOOP || errno == ENOTDIR ? FileRefusal::untrustedLink : refusalOfError(errno);
    done_ = entryPath;
    current_.openedAs(next, done_);
    return FileRefusal::none;
  }

  // What `part` is, from this call's memory or a look; `ended` when the
  // walk stops at it without knowing more (missing, or not to be looked at).
  FileRefusal look(const std::string& part, const std::string& entryPath, struct stat& entry, bool& ended) {
    bool lastOne = pending_.empty();
    if (const std::optional<struct stat>* seen = rememberedEntry(entryPath)) {
      if (!*seen) {
        last_ = part;  // missing when looked at before
        ended = true;
        return FileRefusal::none;
      }
      entry = **seen;
      return FileRefusal::none;
    }
    if (lastOne && lastPart_ == LastPart::leave) {
      last_ = part;
      ended = true;
      return FileRefusal::none;
    }
    if (fstatat(current_.fd, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      if (error != ENOENT || !lastOne) return refusalOfError(error);
      rememberEntry(entryPath, nullptr);
      last_ = part;  // to be made, or refused, by the operation itself
      ended = true;
      return FileRefusal::none;
    }
    rememberEntry(entryPath, &entry);
    return FileRefusal::none;
  }

  // Goes on along the link's target, when the rule allows the link.
  FileRefusal followLink(const std::string& part, const struct stat& entry) {
    if (!trusted(entry)) {
      noteRefusedLink(joinedPath(done_, part), entry.st_uid, false);
      return FileRefusal::untrustedLink;
    }
    if (++links_ > kMostLinks) return FileRefusal::other;
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlinkat(current_.fd, part.c_str(), target.data(), target.size());
    if (length < 0) return refusalOfError(errno);
    target.resize(static_cast<std::size_t>(length));
    if (!target.empty() && target[0] == '/') {
      if (rootDirectory(current_) < 0) return refusalOfError(errno);
      done_ = "/";
    }
    pushParts(target, pending_);
    return FileRefusal::none;
  }

  LastPart lastPart_;
  std::vector<std::string> pending_;
  Standing current_;
  std::string done_ = "/";
  std::string last_ = ".";
  int links_ = 0;
  bool found_ = false;
  struct stat entry_ {};
};

}  // namespace

FileRefusal walkPath(const std::string& path, WalkedPath& walked, LastPart lastPart) {
  walked.found_ = false;
  refusedLink.reset();
  Walk walk(path, lastPart);
  FileRefusal refusal = walk.start(!path.empty() && path[0] == '/');
  if (refusal == FileRefusal::none) refusal = walk.run();
  if (refusal != FileRefusal::none) return refusal;
  Walk::Reached end = walk.reached();
  if (walked.owned_ && walked.directory_ >= 0) close(walked.directory_);
  walked.directory_ = end.directory;
  walked.owned_ = end.owned;
  walked.name_ = std::move(end.name);
  walked.directoryPath_ = std::move(end.directoryPath);
  walked.found_ = end.entry.has_value();
  if (end.entry) walked.entry_ = *end.entry;
  return FileRefusal::none;
}

void trustLinksOf(std::optional<uid_t> owner) { boardOwner = owner; }

void noteRefusedLink(const std::string& path, uid_t owner, bool hard) {
  refusedLink = RefusedLink{path, static_cast<std::uint32_t>(owner), hard};
}

bool secondNameOfAnother(int directory, const struct stat& file) {
  if (!S_ISREG(file.st_mode) || file.st_nlink <= 1) return false;
  struct stat holder {};
  if (fstat(directory, &holder) != 0) return true;
  return holder.st_uid != file.st_uid || (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::optional<RefusedLink> lastRefusedLink() { return refusedLink; }

std::string userNameOf(std::uint32_t id) {
  std::string number = "uid " + std::to_string(id);
  std::optional<std::string> name = nameOfUser(static_cast<uid_t>(id));
  return name ? *name + " (" + number + ")" : number;
}

FileRefusal refusalOfError(int error, bool creating) {
  switch (error) {
    case ENOENT: return FileRefusal::noSuchFile;
    case ENOTDIR: return FileRefusal::noSuchDirectory;
    case EACCES:
    case EPERM: return FileRefusal::accessDenied;
    case EISDIR: return FileRefusal::isDirectory;
    case EROFS: return FileRefusal::writeProtected;
    case EMFILE:
    case ENFILE: return FileRefusal::tooManyFiles;
    // A new file that finds no room is a full disk like a write that finds
    // none; only a directory that can take no more names is told apart.
    case ENOSPC:
    case EDQUOT: return FileRefusal::diskFull;
    case EMLINK: return creating ? FileRefusal::noDirectoryEntry : FileRefusal::other;
    case EFBIG: return FileRefusal::diskFull;
    case EIO: return FileRefusal::deviceIo;
    case ENXIO:
    case ENODEV: return FileRefusal::noSuchDevice;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY: return FileRefusal::sharingConflict;
    case ESTALE: return FileRefusal::stale;
    // A network file system whose server went away or cannot be reached.
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return FileRefusal::serverLost;
    case ELOOP:
      // Every last part is opened without following a link, the walk having
      // followed the trusted ones: a link there came in since.
      return FileRefusal::untrustedLink;
    default: return FileRefusal::other;
  }
}

namespace {
std::optional<uid_t> knownEffectiveUser;
}  // namespace

uid_t effectiveUser() {
  if (!knownEffectiveUser) knownEffectiveUser = geteuid();
  return *knownEffectiveUser;
}

void effectiveUserChanged() { knownEffectiveUser.reset(); }

}  // namespace salutron
