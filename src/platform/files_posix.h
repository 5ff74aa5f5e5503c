// The host's own files, through POSIX calls: the class behind files(), its
// work spread over files_*_posix.cpp by job (opening, listing, locking,
// replacing), and the few helpers those files share.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/walked_path_posix.h"

namespace salutron {

namespace posix {

inline FileRefusal refusalOf(int error, bool creating = false) { return refusalOfError(error, creating); }

// Repeats a call that a signal interrupted before it could do anything.
template <typename Call>
decltype(auto) retrying(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// The permission bits a new file gets under the process's umask.
mode_t newFileMode();

// A directory with the set-gid bit is a group's board: what the program
// makes in it belongs to the directory's group (the kernel sees to that)
// and gets group read and write whatever the umask, so that every node may
// rewrite what another made. The bits and the group a new file gets in the
// directory `directoryFd`.
mode_t newFileModeIn(int directoryFd);
gid_t newFileGroupIn(int directoryFd);

// The status of what the walked path leads to; a link there is not followed.
int statusAt(const WalkedPath& walked, struct stat& status);

HandleInfo infoOf(const struct stat& status);

// A descriptor opened with O_NONBLOCK (so that a FIFO or device could not
// hold the open) goes back to blocking transfers. A regular file's transfers
// never wait on the flag, so it keeps it: two calls fewer an open.
void clearNonBlocking(int fd, const struct stat& status);

// A write past the file-size limit then fails (EFBIG, a full disk: 61)
// instead of killing the run halfway with SIGXFSZ.
void ignoreFileSizeSignal();

// A directory handle names a directory by the host path the call reached it
// as: what is done in it is walked from the directories the call keeps
// (directory_reuse.h), so that only its last part is looked up. The host
// path of an entry ("." is its directory's own).
DirectoryHandle directoryNamed(const std::string& path);
std::string pathOf(const Entry& entry);

// The host's steady clock (steady_clock_posix.cpp), for the lock's own wait.
std::uint64_t monotonicMilliseconds();

}  // namespace posix

class PosixFiles final : public Files {
 public:
  FileRefusal workingDirectory(DirectoryHandle& directory, std::string& path) override;
  DirectoryHandle enter(const Entry& entry) override;
  FileRefusal probe(const Entry& entry) override;
  FileRefusal probeDirectory(const Entry& entry) override;
  FileRefusal describeEntry(const Entry& entry, HandleInfo& info) override;
  FileRefusal listDirectory(DirectoryHandle directory, std::vector<std::string>& names) override;
  FileRefusal renewNames(DirectoryHandle directory) override;
  FileRefusal open(const Entry& entry, FileAccess access, FileHandle& handle) override;
  HandleInfo describe(FileHandle handle) override;
  FileRefusal openLockFile(const Entry& config, const std::string& lockName, FileHandle& handle,
                           HandleInfo& board) override;
  FileRefusal setAccess(FileHandle handle, std::optional<std::uint32_t> group, std::optional<std::uint32_t> permissions,
                        HandleInfo& info) override;
  FileRefusal waitWriteLock(FileHandle handle, std::uint64_t milliseconds) override;
  FileRefusal touch(FileHandle handle, HandleInfo& info) override;
  TransferResult read(FileHandle handle, char* buffer, std::size_t size) override;
  TransferResult write(FileHandle handle, const char* bytes, std::size_t size) override;
  FileRefusal cutHere(FileHandle handle) override;
  FileRefusal close(FileHandle handle) override;
  FileRefusal beginReplacement(const Entry& target, Replacement& replacement) override;
  FileRefusal commitReplacement(const Replacement& replacement) override;
  void abandonReplacement(const Replacement& replacement) override;

 private:
  static FileRefusal probeWalking(const Entry& entry, LastPart lastPart);
  FileRefusal openExisting(const std::string& path, FileAccess access, FileHandle& handle);
  FileRefusal create(const std::string& path, FileHandle& handle);
  FileRefusal listPath(const std::string& path, std::vector<std::string>& names);
  FileRefusal listAfresh(int directory, const std::string& path, std::vector<std::string>& names);
  static FileRefusal readDirectory(int directory, const std::string& path, std::vector<std::string>& names);

  static bool nameLeadsTo(int directory, const std::string& name, const struct stat& file);
  static FileRefusal syncDirectory(int at, const std::string& directory);
  static void stamp(int fd, const ClockReading& moment, const std::string& path);
  static bool setStamp(int fd, const ClockReading& moment);
  static FileRefusal giveOldAttributes(int fd, int at, const Replacement& replacement, bool& inPlace, struct stat& made,
                                       bool& known);
  static FileRefusal rewriteInPlace(int fd, int at, const std::string& target, const Replacement& replacement);
  void removeLeftovers(int at, const std::string& directory, const std::string& target, const std::string& own);

  struct Listing {
    ino_t node;
    struct timespec changed;
    std::vector<std::string> names;
  };
  std::map<std::string, Listing> listings_;
  std::map<int, struct stat> justOpened_;  // handles not yet described since their open
  std::set<int> atStart_;                  // handles opened, not yet read, written or cut: at offset 0
  std::map<int, struct stat> made_;        // replacements begun, as they were made
};

}  // namespace salutron
