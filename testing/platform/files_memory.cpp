#include "testing/platform/files_memory.h"
#include "platform/host_path.h"

#include <algorithm>

namespace salutron {

MemoryFiles::MemoryFiles() {
  nodes_["/"] = Node{Kind::directory, {}, {}, 0755, nextId_++, today};
  // Standard input is the keyboard.
  modes.isDevice = [this](int handle) {
    return handle == kStandardInputNumber || nodes_.at(handles_.at(handle).path).kind == Kind::characterDevice;
  };
}

// Makes missing parents first, by mutual recursion with addDirectory: for "/a/b/c" the parents
// "/a" and "/a/b" come before the entry itself. An entry already at the path is overwritten and
// gets a fresh node number, with its change count back at 0.
MemoryFiles::Node& MemoryFiles::add(const std::string& path, Kind kind, unsigned mode) {
  addDirectory(parentOf(path));
  return nodes_[path] = Node{kind, {}, {}, mode, nextId_++, today};
}

void MemoryFiles::addDirectory(const std::string& path) {
  if (path != "/" && !exists(path)) add(path, Kind::directory, 0755);
}

void MemoryFiles::addFile(const std::string& path, std::string bytes, unsigned mode) {
  add(path, Kind::file, mode).bytes = std::move(bytes);
}

void MemoryFiles::addDevice(const std::string& path, std::string input) {
  add(path, Kind::characterDevice, 0666).input = std::move(input);
}

void MemoryFiles::replaceFile(const std::string& path, std::string bytes) {
  // The old mode has to be read before addFile overwrites the node.
  unsigned mode = exists(path) ? nodes_.at(path).mode : 0644;
  addFile(path, std::move(bytes), mode);
}

std::vector<std::string> MemoryFiles::namesIn(const std::string& directory) const {
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes_)
    if (path != "/" && parentOf(path) == directory) names.push_back(lastPartOf(path));
  return names;
}

MemoryFiles::Node* MemoryFiles::find(const std::string& path) {
  // The pointer stays good while other entries come and go, since a std::map does not move its
  // nodes; erasing this very entry ends it.
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

bool MemoryFiles::parentIsDirectory(const std::string& path) {
  Node* parent = find(parentOf(path));
  return parent != nullptr && parent->kind == Kind::directory;
}

FileHandle MemoryFiles::newHandle(const std::string& path) {
  int handle = nextHandle_++;
  handles_[handle] = OpenFile{path, 0, nodes_.at(path).id, false};
  return handleFor(handle);
}

DirectoryHandle MemoryFiles::directoryAt(const std::string& path, FileRefusal refusal) {
  if (refusal != FileRefusal::none) return DirectoryHandle(std::make_shared<HeldDirectory>(path, refusal));
  DirectoryHandle& held = directories_[path];
  if (held.refusal() != FileRefusal::none) held = DirectoryHandle(std::make_shared<HeldDirectory>(path));
  return held;
}

std::string MemoryFiles::pathOf(const Entry& entry) {
  const std::string& directory = entry.directory.path();
  return entry.name == "." ? directory : joinedPath(directory, entry.name);
}

Result<DirectoryHandle> MemoryFiles::workingDirectory() {
  if (!cwd) return FileRefusal::noSuchDirectory;
  return directoryAt(*cwd);
}

DirectoryHandle MemoryFiles::enter(const Entry& entry) {
  if (entry.directory.refusal() != FileRefusal::none) return entry.directory;
  std::string path = pathOf(entry);
  if (entry.name == "..") path = parentOf(entry.directory.path());
  Node* node = find(path);
  if (node == nullptr) return directoryAt(path, FileRefusal::noSuchFile);
  return directoryAt(path, node->kind == Kind::directory ? FileRefusal::none : FileRefusal::noSuchDirectory);
}

FileRefusal MemoryFiles::probe(const Entry& entry) {
  if (entry.directory.refusal() != FileRefusal::none) return FileRefusal::noSuchDirectory;
  std::string path = pathOf(entry);
  if (find(path) != nullptr) return FileRefusal::none;
  return parentIsDirectory(path) ? FileRefusal::noSuchFile : FileRefusal::noSuchDirectory;
}

Result<HandleInfo> MemoryFiles::describeEntry(const Entry& entry) {
  FileRefusal refusal = probe(entry);
  if (refusal != FileRefusal::none) return refusal;
  return infoOf(*find(pathOf(entry)));
}

Result<std::vector<std::string>> MemoryFiles::listDirectory(const DirectoryHandle& directory) {
  if (directory.refusal() != FileRefusal::none) return FileRefusal::noSuchDirectory;
  Node* dir = find(directory.path());
  if (dir == nullptr || dir->kind != Kind::directory) return FileRefusal::noSuchDirectory;
  std::vector<std::string> names = namesIn(directory.path());
  // The host gives no order; neither does this.
  std::reverse(names.begin(), names.end());
  return names;
}

FileRefusal MemoryFiles::renewNames(const DirectoryHandle& directory) {
  if (lockedPath) ++renewalsUnderLock;
  return listDirectory(directory).refusal();
}

Result<FileHandle> MemoryFiles::open(const Entry& entry, FileAccess access) {
  if (entry.directory.refusal() != FileRefusal::none) return entry.directory.refusal();
  std::string path = pathOf(entry);
  bool creating = access == FileAccess::writeOrCreate;
  auto& refusals = creating ? createRefusals : openRefusals;
  if (auto refusal = refusals.find(path); refusal != refusals.end()) return refusal->second;
  if (!parentIsDirectory(path)) return creating ? FileRefusal::noSuchFile : FileRefusal::noSuchDirectory;
  Node* node = find(path);
  if (node == nullptr && !creating) return FileRefusal::noSuchFile;
  if (node != nullptr && node->kind == Kind::directory) return FileRefusal::isDirectory;
  if (node == nullptr) addFile(path, {});
  return newHandle(path);
}

HandleInfo MemoryFiles::infoOf(const Node& node) const {
  HandleInfo info;
  info.blockSize = blockSize;
  info.characterDevice = node.kind == Kind::characterDevice;
  info.regularFile = node.kind == Kind::file;
  info.directory = node.kind == Kind::directory;
  info.device = 1;
  info.node = node.id;
  info.size = node.bytes.size();
  info.modified = node.modified;
  info.ownedByCaller = node.ownedByCaller;
  info.permissions = node.mode;
  info.modifiedNanoseconds = node.changes;  // what tells one content from the next here
  return info;
}

HandleInfo MemoryFiles::describe(const FileHandle& handle) {
  const OpenFile& open = handles_.at(handle.number());
  HandleInfo info = infoOf(nodes_.at(open.path));
  info.node = open.id;  // the file it was opened on, even after a rename
  return info;
}

Result<OpenedLockFile> MemoryFiles::openLockFile(const Entry& config, const std::string& lockName) {
  if (config.directory.refusal() != FileRefusal::none) return config.directory.refusal();
  std::string configPath = pathOf(config);
  Node* made = find(configPath);
  HandleInfo board = infoOf(made != nullptr && made->kind == Kind::file ? *made : Node{});
  Node* lock = find(joinedPath(parentOf(configPath), lockName));
  if (lock != nullptr && lock->kind != Kind::file && lock->kind != Kind::directory) return FileRefusal::notRegularFile;
  Result<FileHandle> opened = open({directoryAt(parentOf(configPath)), lockName}, FileAccess::writeOrCreate);
  if (!opened) return opened.refusal();
  return OpenedLockFile{std::move(*opened), board};
}

Result<HandleInfo> MemoryFiles::setAccess(const FileHandle& handle, std::optional<std::uint32_t>,
                                          std::optional<std::uint32_t> permissions) {
  Node& node = nodes_.at(handles_.at(handle.number()).path);
  if (permissions) node.mode = *permissions;
  return infoOf(node);
}

Result<HandleInfo> MemoryFiles::touch(const FileHandle& handle) {
  Node& node = nodes_.at(handles_.at(handle.number()).path);
  node.modified = today;
  return infoOf(node);
}

FileRefusal MemoryFiles::waitWriteLock(const FileHandle& handle, std::uint64_t milliseconds) {
  ++lockTries;
  if (lockRefusal != FileRefusal::none) return lockRefusal;
  if (lockHeldElsewhereUntil && clock.now < *lockHeldElsewhereUntil) {
    if (*lockHeldElsewhereUntil - clock.now > milliseconds) {
      clock.now += milliseconds;
      if (onLockTry) onLockTry();
      return FileRefusal::sharingConflict;
    }
    clock.now = *lockHeldElsewhereUntil;
  }
  if (onLockTry) onLockTry();
  OpenFile& open = handles_.at(handle.number());
  open.locked = true;
  lockedPath = open.path;
  return FileRefusal::none;
}

TransferResult MemoryFiles::read(const FileHandle& handle, char* buffer, std::size_t size) {
  ++reads;
  if (readRefusal != FileRefusal::none) return {0, readRefusal};
  OpenFile& open = handles_.at(handle.number());
  Node& node = nodes_.at(open.path);
  if (node.kind == Kind::characterDevice) {
    std::size_t count = std::min(size, node.input.size());
    node.input.copy(buffer, count);
    node.input.erase(0, count);
    return {count, FileRefusal::none};
  }
  std::size_t count = open.position >= node.bytes.size() ? 0 : std::min(size, node.bytes.size() - open.position);
  node.bytes.copy(buffer, count, open.position);
  open.position += count;
  if (onRead) onRead(open.path);
  return {count, FileRefusal::none};
}

TransferResult MemoryFiles::write(const FileHandle& handle, const char* bytes, std::size_t size) {
  ++writes;
  if (writeRefusal != FileRefusal::none) return {0, writeRefusal};
  OpenFile& open = handles_.at(handle.number());
  Node& node = nodes_.at(open.path);
  if (node.kind == Kind::characterDevice) {
    node.bytes.append(bytes, size);
    return {size, FileRefusal::none};
  }
  if (lockedPath) ++writesUnderLock;
  std::size_t count = spaceLeft ? std::min(size, *spaceLeft) : size;
  if (spaceLeft) *spaceLeft -= count;
  node.modified = today;
  ++node.changes;
  if (node.bytes.size() < open.position + count) node.bytes.resize(open.position + count);
  node.bytes.replace(open.position, count, bytes, count);
  open.position += count;
  return {count, count < size ? FileRefusal::diskFull : FileRefusal::none};
}

FileRefusal MemoryFiles::cutHere(const FileHandle& handle) {
  ++cuts;
  OpenFile& open = handles_.at(handle.number());
  Node& node = nodes_.at(open.path);
  if (node.kind == Kind::file) node.bytes.resize(open.position);
  return FileRefusal::none;
}

FileRefusal MemoryFiles::giveBack(int handle) {
  modes.restoreModes(handle);
  if (auto open = handles_.find(handle); open != handles_.end() && open->second.locked) lockedPath.reset();
  handles_.erase(handle);
  return FileRefusal::none;
}

Result<Replacement> MemoryFiles::beginReplacement(const Entry& entry, std::optional<ReplacementGuard> guard) {
  if (entry.directory.refusal() != FileRefusal::none) return entry.directory.refusal();
  std::string target = pathOf(entry);
  if (auto refusal = createRefusals.find(target); refusal != createRefusals.end()) return refusal->second;
  if (!parentIsDirectory(target)) return FileRefusal::noSuchFile;
  if (Node* old = find(target); old != nullptr && old->kind == Kind::directory) return FileRefusal::isDirectory;
  Replacement replacement;
  replacement.directory = directoryAt(parentOf(target));
  replacement.targetName = lastPartOf(target);
  replacement.newName = "." + replacement.targetName + ".new";
  addFile(replacement.newPath(), {}, 0600);
  replacement.handle = newHandle(replacement.newPath());
  replacement.guard = guard;
  return replacement;
}

FileRefusal MemoryFiles::commitReplacement(Replacement replacement) {
  if (beforeCommit) beforeCommit();
  if (commitRefusal != FileRefusal::none) {
    abandonReplacement(std::move(replacement));
    return commitRefusal;
  }
  std::string targetPath = replacement.targetPath();
  std::string newPath = replacement.newPath();
  Node* old = find(targetPath);
  if (replacement.guard) {
    const std::optional<HandleInfo>& read = replacement.guard->targetAsRead;
    bool same =
        read ? old != nullptr && old->id == read->node && old->changes == read->modifiedNanoseconds : old == nullptr;
    if (!same || (replacement.guard->heldLock != nullptr && lockGivenAway)) {
      abandonReplacement(std::move(replacement));
      return FileRefusal::lockLost;
    }
  }
  Node made = nodes_.at(newPath);
  close(std::move(replacement.handle));
  nodes_.erase(newPath);
  if (old != nullptr && !keepsAttributes) {
    old->bytes = made.bytes;
    ++old->changes;
    old->modified = replacement.stamp && old->ownedByCaller ? replacement.stamp->date : today;
    return FileRefusal::none;
  }
  made.mode = old != nullptr ? old->mode : 0644;
  made.modified = replacement.stamp ? replacement.stamp->date : today;
  nodes_[targetPath] = std::move(made);
  return directorySyncRefusal;
}

void MemoryFiles::abandonReplacement(Replacement replacement) {
  close(std::move(replacement.handle));
  nodes_.erase(replacement.newPath());
}

}  // namespace salutron
