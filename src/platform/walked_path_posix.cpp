// The walk: directories entered one by one from the handle of the one
// before, and entries reached within them, links followed under the rule
// of files.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "platform/files_posix.h"
#include "platform/host_path.h"
#include "platform/user_database_posix.h"

namespace salutron {

using namespace posix;

namespace {

constexpr int kMostLinks = 40;  // the kernel's own limit before ELOOP

Descriptor openDirectory(int at, const char* name) {
  return Descriptor(openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::string> readWorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return buffer.substr(0, buffer.find('\0'));
}

// The target of the link `name` in `directory`.
std::optional<std::string> linkTarget(int directory, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  ssize_t length = readlinkat(directory, name.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

// Opened before its path is asked for: whatever the path then names, the
// handle is the directory the call was started in.
PosixFiles::PosixFiles() {
  Descriptor here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  workingPath_ = readWorkingDirectory();
  if (here) working_ = DirectoryHandle(std::make_shared<PosixDirectory>(workingPath_.value_or(""), std::move(here)));
}

// The root, opened once a call, when a walk first needs it.
DirectoryHandle PosixFiles::root() {
  if (root_.refusal() == FileRefusal::none) return root_;
  Descriptor opened(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened) return refused("/", refusalOf(errno));
  root_ = DirectoryHandle(std::make_shared<PosixDirectory>("/", std::move(opened)));
  return root_;
}

Result<DirectoryHandle> PosixFiles::workingDirectory() {
  if (!workingPath_ || working_.refusal() != FileRefusal::none) return FileRefusal::noSuchDirectory;
  return working_;
}

DirectoryHandle PosixFiles::enter(const Entry& entry) {
  refusedLink_.reset();
  int links = 0;
  DirectoryHandle entered = enterFrom(entry.directory, entry.name, links);
  if (entered.refusedLink()) refusedLink_ = entered.refusedLink();
  return entered;
}

// One part. A directory the call entered before is not looked up again,
// one under the path the call was started in is that directory, and one
// seen to be missing or no directory is not tried.
DirectoryHandle PosixFiles::enterFrom(const DirectoryHandle& directory, const std::string& name, int& links) {
  if (directory.refusal() != FileRefusal::none || name.empty() || name == ".") return directory;
  auto& here = directory.as<PosixDirectory>();
  if (auto known = here.entered.find(name); known != here.entered.end()) return known->second;
  std::string path = name == ".." ? parentOf(directory.path()) : joinedPath(directory.path(), name);
  if (name != ".." && workingPath_ && path == *workingPath_ && working_.refusal() == FileRefusal::none)
    return here.entered[name] = working_;
  if (auto seen = here.entries.find(name);
      seen != here.entries.end() && !(seen->second && S_ISDIR(seen->second->st_mode)))
    return refused(path, seen->second ? FileRefusal::noSuchDirectory : FileRefusal::noSuchFile);
  return openEntry(directory, name, path, links);
}

// A directory is opened without a look first: the open takes nothing but a
// directory and passes through no link, so only a part that is not one (a
// link that may be followed, a file) is looked at.
DirectoryHandle PosixFiles::openEntry(const DirectoryHandle& directory, const std::string& name,
                                      const std::string& path, int& links) {
  auto& here = directory.as<PosixDirectory>();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Descriptor next = openDirectory(here.fd.get(), name.c_str())) {
      auto entered = std::make_shared<PosixDirectory>(path, std::move(next), directory);
      entered->viaLinks = here.viaLinks;
      return here.entered[name] = DirectoryHandle(std::move(entered));
    }
    int error = errno;
    if (error == ENOENT) {
      here.entries[name] = std::nullopt;
      return refused(path, FileRefusal::noSuchFile);
    }
    if (error != ENOTDIR && error != ELOOP) return refused(path, refusalOf(error));
    here.entries.erase(name);  // looked at afresh: it is not what was seen
    std::optional<struct stat> status = lookAt(here, name, error);
    if (!status) return refused(path, refusalOf(error));
    if (S_ISLNK(status->st_mode)) return enterLink(directory, name, *status, links);
    if (!S_ISDIR(status->st_mode)) return refused(path, FileRefusal::noSuchDirectory);
  }
  // A directory again whenever it is looked at, and something else whenever
  // it is opened: never passed through.
  return refused(path, FileRefusal::untrustedLink);
}

// Goes on along the link's target, when the rule allows the link. The
// directory it leads to is held under the link's name from here on, as a
// way of its own that knows the links it came by: whatever the call reaches
// through it is judged as steered by their owners.
DirectoryHandle PosixFiles::enterLink(const DirectoryHandle& directory, const std::string& name,
                                      const struct stat& link, int& links) {
  std::string path = joinedPath(directory.path(), name);
  if (!trusted(link)) return refusedLinkOf(path, link.st_uid);
  if (++links > kMostLinks) return refused(path, FileRefusal::other);
  auto& here = directory.as<PosixDirectory>();
  std::optional<std::string> target = linkTarget(here.fd.get(), name);
  if (!target) return refused(path, refusalOf(errno));
  std::string last;
  DirectoryHandle at = walkTarget(directory, *target, links, last);
  DirectoryHandle reached = enterFrom(at, last, links);
  if (reached.refusal() != FileRefusal::none) return reached;
  auto& found = reached.as<PosixDirectory>();
  Descriptor again(fcntl(found.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!again) return refused(path, refusalOf(errno));
  auto via = std::make_shared<PosixDirectory>(reached.path(), std::move(again), found.from.lock());
  via->viaLinks = here.viaLinks;
  via->viaLinks.insert(via->viaLinks.end(), found.viaLinks.begin(), found.viaLinks.end());
  via->viaLinks.emplace_back(path, link.st_uid);
  return here.entered[name] = DirectoryHandle(std::move(via));
}

// The directory a link's target stands in, from the root for an absolute
// one, and its last part in `last` ("." when there is none).
DirectoryHandle PosixFiles::walkTarget(const DirectoryHandle& directory, const std::string& target, int& links,
                                       std::string& last) {
  DirectoryHandle at = !target.empty() && target[0] == '/' ? root() : directory;
  std::vector<std::string> parts = partsOf(target);
  last = parts.empty() ? "." : parts.back();
  for (std::size_t i = 0; i + 1 < parts.size() && at.refusal() == FileRefusal::none; ++i)
    at = enterFrom(at, parts[i], links);
  return at;
}

Result<PosixFiles::Reached> PosixFiles::reach(const Entry& entry, LastPart lastPart) {
  refusedLink_.reset();
  Reached at{entry.directory, entry.name, std::nullopt, {}};
  int links = 0;
  for (;;)
    if (std::optional<Result<Reached>> done = settle(at, lastPart, links)) return std::move(*done);
}

// One step of a reach: what the last part of `at` is, or nothing when it
// was a link that was followed (`at` then stands for its target).
std::optional<Result<PosixFiles::Reached>> PosixFiles::settle(Reached& at, LastPart lastPart, int& links) {
  if (at.name == "..") at = Reached{enterFrom(at.directory, at.name, links), ".", std::nullopt, std::move(at.viaLinks)};
  if (FileRefusal refusal = at.directory.refusal(); refusal != FileRefusal::none) {
    if (at.directory.refusedLink()) refusedLink_ = at.directory.refusedLink();
    return refusal;
  }
  if (at.name.empty() || at.name == ".") return Reached{at.directory, ".", std::nullopt, std::move(at.viaLinks)};
  auto& here = at.directory.as<PosixDirectory>();
  if (lastPart == LastPart::leave) {
    auto seen = here.entries.find(at.name);
    if (seen != here.entries.end()) at.found = seen->second;
    return at;
  }
  int error = 0;
  at.found = lookAt(here, at.name, error);
  // Missing: to be made, or refused, by the operation itself.
  if (!at.found) return error == ENOENT ? Result<Reached>(at) : Result<Reached>(refusalOf(error));
  if (!S_ISLNK(at.found->st_mode)) return at;
  if (FileRefusal refusal = followLink(at, links); refusal != FileRefusal::none) return refusal;
  return std::nullopt;
}

// Moves `at` from a link on to its target, when the rule allows the link;
// the link, and those on the way to it, are what it came by.
FileRefusal PosixFiles::followLink(Reached& at, int& links) {
  std::string path = joinedPath(at.directory.path(), at.name);
  if (!trusted(*at.found)) {
    noteRefusedLink(path, at.found->st_uid, false);
    return FileRefusal::untrustedLink;
  }
  if (++links > kMostLinks) return FileRefusal::other;
  auto& here = at.directory.as<PosixDirectory>();
  std::optional<std::string> target = linkTarget(here.fd.get(), at.name);
  if (!target) return refusalOf(errno);
  at.viaLinks.insert(at.viaLinks.end(), here.viaLinks.begin(), here.viaLinks.end());
  at.viaLinks.emplace_back(path, at.found->st_uid);
  at.directory = walkTarget(at.directory, *target, links, at.name);
  at.found.reset();
  return FileRefusal::none;
}

// What `name` is, from what the call saw of it or a look (not following a
// link); nothing with `error` set when the look fails.
std::optional<struct stat> PosixFiles::lookAt(PosixDirectory& directory, const std::string& name, int& error) {
  if (auto seen = directory.entries.find(name); seen != directory.entries.end()) {
    if (!seen->second) error = ENOENT;
    return seen->second;
  }
  struct stat status {};
  if (fstatat(directory.fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    if (error == ENOENT) directory.entries[name] = std::nullopt;
    return std::nullopt;
  }
  if (!S_ISLNK(status.st_mode)) directory.entries[name] = status;
  return status;
}

DirectoryHandle PosixFiles::refused(const std::string& path, FileRefusal refusal) {
  return DirectoryHandle(std::make_shared<HeldDirectory>(path, refusal));
}

DirectoryHandle PosixFiles::refusedLinkOf(const std::string& path, uid_t owner) {
  noteRefusedLink(path, owner, false);
  return DirectoryHandle(std::make_shared<HeldDirectory>(path, FileRefusal::untrustedLink, refusedLink_));
}

bool PosixFiles::trusted(const struct stat& link) {
  if (trust_) return trust_->mayFollowLink(static_cast<std::uint32_t>(link.st_uid));
  return link.st_uid == effectiveUser() || link.st_uid == 0;
}

void PosixFiles::noteFound(const DirectoryHandle& directory, const std::string& name, const struct stat& status) {
  if (directory.refusal() == FileRefusal::none && name != "." && !S_ISLNK(status.st_mode))
    directory.as<PosixDirectory>().entries[name] = status;
}

void PosixFiles::noteNameMade(const DirectoryHandle& directory, const std::string& name) {
  if (directory.refusal() != FileRefusal::none) return;
  auto& here = directory.as<PosixDirectory>();
  here.entries.erase(name);
  if (here.names && std::find(here.names->begin(), here.names->end(), name) == here.names->end())
    here.names->push_back(name);
}

void PosixFiles::noteNameGone(const DirectoryHandle& directory, const std::string& name) {
  if (directory.refusal() != FileRefusal::none) return;
  auto& here = directory.as<PosixDirectory>();
  here.entries.erase(name);
  if (here.names) std::erase(*here.names, name);
}

// Another host may have changed the directory: nothing of its names is
// remembered (the directories entered from it stay the ones used).
void PosixFiles::forgetNames(const DirectoryHandle& directory) {
  if (directory.refusal() != FileRefusal::none) return;
  auto& here = directory.as<PosixDirectory>();
  here.entries.clear();
  here.names.reset();
}

bool PosixFiles::refusedSecondName(const Reached& reached, const struct stat& file) {
  if (!S_ISREG(file.st_mode) || file.st_nlink <= 1) return false;
  struct stat holder {};
  bool allowed = false;
  if (fstat(reached.directory.as<PosixDirectory>().fd.get(), &holder) == 0)
    allowed = trust_ ? trust_->maySecondName(ownershipOf(holder), ownershipOf(file))
                     : holder.st_uid == file.st_uid && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (allowed) return false;
  noteRefusedLink(joinedPath(reached.directory.path(), reached.name), file.st_uid, true);
  return true;
}

FileRefusal PosixFiles::refusedByTrust(const Reached& reached, const struct stat& status, bool writing) {
  bool wayAsked = !writing && trust_ && trust_->wantsWay();
  const auto& onTheWay = reached.directory.as<PosixDirectory>().viaLinks;
  if (!trust_ || (reached.viaLinks.empty() && onTheWay.empty() && !wayAsked)) return FileRefusal::none;
  HandleInfo file = ownershipOf(status);
  for (const auto* links : {&onTheWay, &reached.viaLinks})
    for (const auto& [path, owner] : *links) {
      if (trust_->linkReaches(static_cast<std::uint32_t>(owner), file, writing)) continue;
      noteRefusedLink(path, owner, false, true);
      return FileRefusal::untrustedLink;
    }
  if (!wayAsked) return FileRefusal::none;
  std::string path =
      reached.name == "." ? reached.directory.path() : joinedPath(reached.directory.path(), reached.name);
  unreachable_ = trust_->unreachable(wayTo(reached.directory), {path, file});
  return unreachable_ ? FileRefusal::outOfReach : FileRefusal::none;
}

std::vector<WayStep> PosixFiles::wayTo(const DirectoryHandle& directory) {
  std::vector<WayStep> way;
  for (DirectoryHandle at = directory; at.refusal() == FileRefusal::none;) {
    auto& held = at.as<PosixDirectory>();
    struct stat status {};
    if (!held.ownership && fstat(held.fd.get(), &status) == 0) held.ownership = ownershipOf(status);
    way.push_back({at.path(), held.ownership.value_or(HandleInfo{})});
    at = held.from.lock();
  }
  std::reverse(way.begin(), way.end());
  return way;
}

void PosixFiles::noteRefusedLink(const std::string& path, uid_t owner, bool hard, bool beyondReach) {
  refusedLink_ = RefusedLink{path, static_cast<std::uint32_t>(owner), hard, beyondReach};
}

uid_t PosixFiles::effectiveUser() {
  if (!effectiveUser_) effectiveUser_ = geteuid();
  return *effectiveUser_;
}

std::string userNameOf(std::uint32_t id) {
  std::string number = "uid " + std::to_string(id);
  std::optional<std::string> name = nameOfUser(static_cast<uid_t>(id));
  return name ? *name + " (" + number + ")" : number;
}

std::string groupNameOf(std::uint32_t id) {
  std::string number = "gid " + std::to_string(id);
  std::optional<std::string> name = nameOfGroup(static_cast<gid_t>(id));
  return name ? *name + " (" + number + ")" : number;
}

std::uint32_t PosixFiles::runningUser() { return effectiveUser(); }

bool PosixFiles::runningUserInGroup(std::uint32_t id) {
  auto group = static_cast<gid_t>(id);
  if (getegid() == group) return true;
  std::vector<gid_t> groups = supplementaryGroups();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

FileRefusal posix::refusalOf(int error, bool creating) {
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
    case EFBIG: return FileRefusal::fileSizeLimit;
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

}  // namespace salutron
