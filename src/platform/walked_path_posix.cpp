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

namespace salutron {
namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit before ELOOP

// The parts of a path, last first, so that the next one is at the back.
void pushParts(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> parts = partsOf(path);
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

int openDirectory(int at, const char* name) {
  return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool trusted(const struct stat& link, int directory) {
  struct stat holder{};
  if (fstat(directory, &holder) != 0) return false;
  uid_t self = geteuid();
  return link.st_uid == self || link.st_uid == 0 || link.st_uid == holder.st_uid;
}

// What this call has looked up, while a DirectoryReuse lives: each
// directory walked through (by the host path walked to it, with a handle of
// its own), what each last part was found to be, and each directory listing.
// A change the call makes to a name forgets what was seen of it.
struct CallMemory {
  std::map<std::string, int> directories;
  std::map<std::string, std::optional<struct stat>> entries;  // nothing: missing
  std::map<std::string, std::vector<std::string>> listings;
  std::optional<std::optional<std::string>> workingDirectory;  // once read
};
CallMemory* memory = nullptr;

// A new handle of the directory walked to as `path` before; -1 when none.
int reusedDirectory(const std::string& path) {
  if (memory == nullptr) return -1;
  auto found = memory->directories.find(path);
  return found == memory->directories.end() ? -1 : fcntl(found->second, F_DUPFD_CLOEXEC, 0);
}

void keepDirectory(const std::string& path, int directory) {
  if (memory == nullptr || memory->directories.count(path) != 0) return;
  int kept = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (kept >= 0) memory->directories.emplace(path, kept);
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

// Moves `current` to `next`, closing what it held.
void moveTo(int& current, int next) {
  if (current >= 0) close(current);
  current = next;
}

}  // namespace

DirectoryReuse::DirectoryReuse() {
  if (memory == nullptr) memory = new CallMemory;
}

DirectoryReuse::~DirectoryReuse() {
  if (memory == nullptr) return;
  for (const auto& [path, directory] : memory->directories) close(directory);
  delete memory;
  memory = nullptr;
}

std::optional<std::string> workingDirectoryPath() {
  if (memory != nullptr && memory->workingDirectory) return *memory->workingDirectory;
  std::optional<std::string> found;
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) != nullptr) found = buffer.substr(0, buffer.find('\0'));
  if (memory != nullptr) memory->workingDirectory = found;
  return found;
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
    listing->second.erase(std::remove(listing->second.begin(), listing->second.end(), name),
                          listing->second.end());
}

void forgetNamesIn(const std::string& directory) {
  if (memory == nullptr) return;
  memory->listings.erase(directory);
  for (auto entry = memory->entries.begin(); entry != memory->entries.end();)
    entry = parentOf(entry->first) == directory ? memory->entries.erase(entry) : std::next(entry);
}

void forgetAllNames() {
  if (memory == nullptr) return;
  memory->listings.clear();
  memory->entries.clear();
}

WalkedPath::~WalkedPath() {
  if (directory_ >= 0) close(directory_);
}

std::string WalkedPath::path() const {
  return name_ == "." ? directoryPath_ : joinedPath(directoryPath_, name_);
}

int WalkedPath::release() {
  int directory = directory_;
  directory_ = -1;
  return directory;
}

FileRefusal walkPath(const std::string& path, WalkedPath& walked, LastPart lastPart) {
  walked.found_ = false;
  std::string done = "/";
  int current = -1;
  if (!path.empty() && path[0] == '/') {
    current = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::optional<std::string> here = workingDirectoryPath();
    if (!here) return FileRefusal::noSuchDirectory;
    done = *here;
    current = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (current < 0) return refusalOfError(errno);
  std::vector<std::string> pending;
  pushParts(path, pending);
  std::string last = ".";
  int links = 0;
  auto fail = [&](FileRefusal refusal) {
    moveTo(current, -1);
    return refusal;
  };
  while (!pending.empty()) {
    std::string part = pending.back();
    pending.pop_back();
    last = ".";
    if (part == ".") continue;
    // A directory this call walked through before is not looked up again.
    if (!pending.empty()) {
      if (int again = reusedDirectory(joinedPath(done, part)); again >= 0) {
        moveTo(current, again);
        done = joinedPath(done, part);
        continue;
      }
    }
    if (part == "..") {
      int up = openDirectory(current, "..");
      if (up < 0) return fail(refusalOfError(errno));
      moveTo(current, up);
      done = parentOf(done);
      continue;
    }
    struct stat entry{};
    std::string entryPath = joinedPath(done, part);
    // A directory on the way is opened without a look first: the open takes
    // nothing but a directory and passes through no link, so only a part
    // that is not one (a link that may be followed, a file) is looked at.
    if (!pending.empty() && rememberedEntry(entryPath) == nullptr) {
      int next = openDirectory(current, part.c_str());
      if (next >= 0) {
        moveTo(current, next);
        done = entryPath;
        keepDirectory(done, current);
        continue;
      }
      if (errno != ENOTDIR && errno != ELOOP) return fail(refusalOfError(errno));
    }
    if (const std::optional<struct stat>* seen = rememberedEntry(entryPath)) {
      if (!*seen) {
        last = part;  // missing when looked at before
        break;
      }
      entry = **seen;
    } else if (pending.empty() && lastPart == LastPart::leave) {
      last = part;
      break;
    } else if (fstatat(current, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      if (error == ENOENT && pending.empty()) {
        rememberEntry(entryPath, nullptr);
        last = part;  // to be made, or refused, by the operation itself
        break;
      }
      return fail(refusalOfError(error));
    } else {
      rememberEntry(entryPath, &entry);
    }
    if (S_ISLNK(entry.st_mode)) {
      if (!trusted(entry, current)) return fail(FileRefusal::untrustedLink);
      if (++links > kMostLinks) return fail(FileRefusal::other);
      std::string target(PATH_MAX, '\0');
      ssize_t length = readlinkat(current, part.c_str(), target.data(), target.size());
      if (length < 0) return fail(refusalOfError(errno));
      target.resize(static_cast<std::size_t>(length));
      if (!target.empty() && target[0] == '/') {
        int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return fail(refusalOfError(errno));
        moveTo(current, root);
        done = "/";
      }
      pushParts(target, pending);
      continue;
    }
    if (pending.empty()) {
      last = part;
      walked.found_ = true;
      walked.entry_ = entry;
      break;
    }
    if (!S_ISDIR(entry.st_mode)) return fail(FileRefusal::noSuchDirectory);
    int next = openDirectory(current, part.c_str());
    // A link or something else put there since the look: never passed through.
    if (next < 0) return fail(errno == ELOOP || errno == ENOTDIR ? FileRefusal::untrustedLink
                                                                 : refusalOfError(errno));
    moveTo(current, next);
    done = joinedPath(done, part);
    keepDirectory(done, current);
  }
  if (walked.directory_ >= 0) close(walked.directory_);
  walked.directory_ = current;
  walked.name_ = last;
  walked.directoryPath_ = done;
  return FileRefusal::none;
}

FileRefusal refusalOfError(int error, bool creating) {
  switch (error) {
    case ENOENT:
      return FileRefusal::noSuchFile;
    case ENOTDIR:
      return FileRefusal::noSuchDirectory;
    case EACCES:
    case EPERM:
      return FileRefusal::accessDenied;
    case EISDIR:
      return FileRefusal::isDirectory;
    case EROFS:
      return FileRefusal::writeProtected;
    case EMFILE:
    case ENFILE:
      return FileRefusal::tooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return creating ? FileRefusal::noDirectoryEntry : FileRefusal::diskFull;
    case EFBIG:
      return FileRefusal::diskFull;
    case EIO:
      return FileRefusal::deviceIo;
    case ENXIO:
    case ENODEV:
      return FileRefusal::noSuchDevice;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
      return FileRefusal::sharingConflict;
    case ESTALE:
      return FileRefusal::stale;
    case ELOOP:
      // Every last part is opened without following a link, the walk having
      // followed the trusted ones: a link there came in since.
      return FileRefusal::untrustedLink;
    default:
      return FileRefusal::other;
  }
}

}  // namespace salutron
