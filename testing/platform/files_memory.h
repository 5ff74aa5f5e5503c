// Files kept in memory, for tests and fuzz targets: a tree of directories,
// files and character devices, with counters of the platform calls and
// switches that make the next calls fail as a host could. The steady clock
// their lock waits move on and the modes of their devices go with them
// (memory_host.h installs them).
// Standard input is a keyboard whose modes change but which is never read
// through files: keys come through the terminal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/platform/device_modes_memory.h"
#include "testing/platform/steady_clock_memory.h"

namespace salutron {

class MemoryFiles final : public Files {
 public:
  enum class Kind { directory, file, characterDevice, fifo };
  struct Node {
    Kind kind = Kind::file;
    std::string bytes;  // a file's content; what a device has been sent
    std::string input;  // what a device still has to give (read from the front)
    unsigned mode = 0644;
    std::uint64_t id = 0;
    CalendarDate modified;
    bool ownedByCaller = true;  // false: a member's, whose times only the write sets
    std::int64_t changes = 0;   // writes so far: what its modifiedNanoseconds tells
  };

  MemoryFiles();

  // Adds a directory, file or device; missing directories on the way are made.
  void addDirectory(const std::string& path);
  void addFile(const std::string& path, std::string bytes, unsigned mode = 0644);
  void addDevice(const std::string& path, std::string input = {});
  void addFifo(const std::string& path) { add(path, Kind::fifo, 0644); }
  // Puts a new file of these bytes under the path, as another node's rename would.
  void replaceFile(const std::string& path, std::string bytes);
  bool exists(const std::string& path) const { return nodes_.count(path) != 0; }
  const Node& node(const std::string& path) const { return nodes_.at(path); }
  void setModified(const std::string& path, CalendarDate date) { nodes_.at(path).modified = date; }
  // Makes the file another user's: the caller may write it but not set its times.
  void giveAway(const std::string& path) { nodes_.at(path).ownedByCaller = false; }
  std::size_t openHandles() const { return handles_.size(); }
  std::size_t entriesIn(const std::string& directory) const { return namesIn(directory).size(); }

  // Knobs and counters for tests.
  std::optional<std::string> cwd = "/";
  std::size_t blockSize = 512;
  CalendarDate today{2026, 1, 15};                    // stamped on every file made or written
  std::optional<std::size_t> spaceLeft;               // bytes a write may still add in all
  std::map<std::string, FileRefusal> openRefusals;    // path -> answer of opening it as it is
  std::map<std::string, FileRefusal> createRefusals;  // and of making it, or its replacement
  FileRefusal readRefusal = FileRefusal::none;        // answer of every read while set
  FileRefusal writeRefusal = FileRefusal::none;       // answer of every write while set
  FileRefusal commitRefusal = FileRefusal::none;
  int reads = 0;   // read calls
  int writes = 0;  // write calls
  int cuts = 0;
  // The write lock: another node holds it until the steady clock reaches
  // this (forever with UINT64_MAX), and a wait moves the clock on to then or
  // to the end of the wait; the answer of every try while set; a call made
  // at every try, once the wait is over; and which path this process holds
  // it on.
  std::optional<std::uint64_t> lockHeldElsewhereUntil;
  LockHolder holder;  // who the lock file says holds it then
  FileRefusal lockRefusal = FileRefusal::none;
  std::function<void()> onLockTry;
  int lockTries = 0;
  std::optional<std::string> lockedPath;
  int writesUnderLock = 0;                              // write calls made while this process held the lock
  int renewalsUnderLock = 0;                            // renewNames calls made while this process held the lock
  std::function<void(const std::string& path)> onRead;  // a call made after every read of a file
  MemorySteadyClock clock;
  MemoryDeviceModes modes;
  // The answer of syncing the directory after a replacement's rename.
  FileRefusal directorySyncRefusal = FileRefusal::none;
  // false: the new file of a replacement cannot get the old one's owner,
  // group and bits, so the old file is rewritten in place.
  bool keepsAttributes = true;
  // A call made as a replacement is committed, before anything else; and
  // whether the lock this process held was given to another meanwhile.
  std::function<void()> beforeCommit;
  bool lockGivenAway = false;

  DirectoryHandle root() override { return directoryAt("/"); }
  Result<DirectoryHandle> workingDirectory() override;
  DirectoryHandle enter(const Entry& entry) override;
  FileRefusal probe(const Entry& entry) override;
  Result<HandleInfo> describeEntry(const Entry& entry) override;
  Result<std::vector<std::string>> listDirectory(const DirectoryHandle& directory) override;
  FileRefusal renewNames(const DirectoryHandle& directory) override;
  Result<FileHandle> open(const Entry& entry, FileAccess access) override;
  HandleInfo describe(const FileHandle& handle) override;
  TransferResult read(const FileHandle& handle, char* buffer, std::size_t size) override;
  TransferResult write(const FileHandle& handle, const char* bytes, std::size_t size) override;
  FileRefusal cutHere(const FileHandle& handle) override;
  // Takes the entry away, as another node would.
  void remove(const std::string& path) { nodes_.erase(path); }
  // Every board here is the caller's own, private, and its walks ask no
  // rule.
  Result<BoardDescription> describeBoard(const Entry&) override {
    constexpr std::uint32_t kCaller = 1000;
    BoardDescription board;
    board.caller = kCaller;
    board.callerGroups = {kCaller};
    board.directory.directory = true;
    board.directory.ownerId = board.directory.groupId = kCaller;
    board.directory.permissions = 0755;
    return board;
  }
  FileRefusal actAs(std::uint32_t, std::uint32_t) override { return FileRefusal::none; }
  void trustWith(std::shared_ptr<const TrustRule>) override {}
  const TrustRule* trust() const override { return nullptr; }
  Result<OpenedLockFile> openLockFile(const Entry& config, const std::string& lockName) override;
  Result<HandleInfo> setAccess(const FileHandle& handle, std::optional<std::uint32_t> group,
                               std::optional<std::uint32_t> permissions) override;
  FileRefusal waitWriteLock(const FileHandle& handle, std::uint64_t milliseconds) override;
  LockHolder lockHolder(const FileHandle&) override { return holder; }
  Result<HandleInfo> touch(const FileHandle& handle) override;
  Result<Replacement> beginReplacement(const Entry& target, std::optional<ReplacementGuard> guard) override;
  FileRefusal commitReplacement(Replacement replacement) override;
  void abandonReplacement(Replacement replacement) override;
  std::optional<RefusedLink> lastRefusedLink() const override { return std::nullopt; }
  std::uint32_t runningUser() override { return user; }
  bool runningUserInGroup(std::uint32_t id) override {
    return std::find(groups.begin(), groups.end(), id) != groups.end();
  }
  // Whom the call runs as, and his groups.
  std::uint32_t user = 0;
  std::vector<std::uint32_t> groups;
  std::optional<WayStep> lastUnreachable() const override { return std::nullopt; }

 private:
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
    std::uint64_t id = 0;  // the node it was opened on, which a rename may take away
    bool locked = false;
  };
  HandleInfo infoOf(const Node& node) const;
  Node& add(const std::string& path, Kind kind, unsigned mode);
  std::vector<std::string> namesIn(const std::string& directory) const;
  Node* find(const std::string& path);
  bool parentIsDirectory(const std::string& path);
  FileHandle newHandle(const std::string& path);
  FileRefusal giveBack(int number) override;
  // A directory here is its path; the same path, the same handle.
  DirectoryHandle directoryAt(const std::string& path, FileRefusal refusal = FileRefusal::none);
  static std::string pathOf(const Entry& entry);

  std::map<std::string, Node> nodes_;
  std::map<int, OpenFile> handles_;
  std::map<std::string, DirectoryHandle> directories_;
  int nextHandle_ = 3;
  std::uint64_t nextId_ = 1;
};

}  // namespace salutron
