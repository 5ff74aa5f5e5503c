// The host's own files, through POSIX calls: the class behind the call's
// files(), its work spread over files_*_posix.cpp by job (the walk,
// opening, listing, locking, replacing), and the few helpers those files
// share.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/trust_rule.h"

namespace salutron {

namespace posix {

// The refusal an errno names. `creating`: EMLINK then means that the
// directory can take no more names.
FileRefusal refusalOf(int error, bool creating = false);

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
// directory described as `directory`, or open as `directoryFd`.
mode_t newFileModeIn(const struct stat& directory);
mode_t newFileModeIn(int directoryFd);
gid_t newFileGroupIn(const struct stat& directory);

// What a file or directory is, whose, and its bits: what the trust rule
// judges, and where every description starts.
HandleInfo ownershipOf(const struct stat& status);

// A descriptor opened with O_NONBLOCK (so that a FIFO or device could not
// hold the open) goes back to blocking transfers. A regular file's transfers
// never wait on the flag, so it keeps it: two calls fewer an open.
void clearNonBlocking(int fd, const struct stat& status);

// Whether a file system is a network one, whose clients may keep what
// another host has changed since (files_listing_posix.cpp).
bool onTheNetwork(const struct statfs& system);

// The host's name up to its first dot, kept to letters, digits and hyphens
// and cut at `longest` of them; "host" when nothing is left.
std::string shortHostName(std::size_t longest);

// The process's supplementary groups (its effective group need not be
// among them).
std::vector<gid_t> supplementaryGroups();

// The host's steady clock (steady_clock_posix.cpp), for the lock's own wait.
std::uint64_t monotonicMilliseconds();

}  // namespace posix

// A directory the call holds: its descriptor, opened without following a
// link (for use as the base of *at calls only), and what the call has
// learnt of it since, which the call's own changes keep true.
struct PosixDirectory final : HeldDirectory {
  PosixDirectory(std::string path, Descriptor opened, const DirectoryHandle& parent = {})
      : HeldDirectory(std::move(path)), fd(std::move(opened)), from(parent) {}

  Descriptor fd;
  // The directory it was entered from (none for the root and the working
  // directory): each directory's way back to where the call started.
  DirectoryHandle::Weak from;
  // What each name was seen to be (nothing: missing). A link is never
  // kept: whether it may be followed depends on its owner at that moment.
  std::map<std::string, std::optional<struct stat>> entries;
  // The directories entered from it by name, links followed.
  std::map<std::string, DirectoryHandle> entered;
  // The symbolic links followed on the way to it (their paths and owners),
  // those of the directory it was entered from among them.
  std::vector<std::pair<std::string, uid_t>> viaLinks;
  // Whose it is and its bits, once the trust rule asked about the way to a
  // file through it.
  std::optional<HandleInfo> ownership;
  // Its names as listed in this call, and a descriptor that reads it, kept
  // from the listing to sync the directory after a rename in it.
  std::optional<std::vector<std::string>> names;
  Descriptor readable;
  // A listing that the directory's node and time still vouch for, which a
  // renewal of its names keeps: read again only once the directory changed.
  struct Settled {
    ino_t node = 0;
    struct timespec changed {};
    std::vector<std::string> names;
  };
  std::optional<Settled> settled;
};

// Whether a walk looks at the last part: an open that never follows a link
// needs no look first, unless the part turns out to be one.
enum class LastPart { look, leave };

class PosixFiles final : public Files {
 public:
  // Opens the working directory at once: whatever its path names later,
  // the handle is the directory the call was started in.
  PosixFiles();

  DirectoryHandle root() override;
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
  Result<BoardDescription> describeBoard(const Entry& config) override;
  FileRefusal actAs(std::uint32_t user, std::uint32_t group) override;
  void trustWith(std::shared_ptr<const TrustRule> rule) override { trust_ = std::move(rule); }
  const TrustRule* trust() const override { return trust_.get(); }
  Result<OpenedLockFile> openLockFile(const Entry& config, const std::string& lockName) override;
  Result<HandleInfo> setAccess(const FileHandle& handle, std::optional<std::uint32_t> group,
                               std::optional<std::uint32_t> permissions) override;
  FileRefusal waitWriteLock(const FileHandle& handle, std::uint64_t milliseconds) override;
  LockHolder lockHolder(const FileHandle& handle) override;
  Result<HandleInfo> touch(const FileHandle& handle) override;
  Result<Replacement> beginReplacement(const Entry& target, std::optional<ReplacementGuard> guard) override;
  FileRefusal commitReplacement(Replacement replacement) override;
  void abandonReplacement(Replacement replacement) override;
  std::optional<RefusedLink> lastRefusedLink() const override { return refusedLink_; }
  std::string lastHomeLocks() const override { return homeLocks_; }
  std::uint32_t runningUser() override;
  bool runningUserInGroup(std::uint32_t id) override;
  std::optional<WayStep> lastUnreachable() const override { return unreachable_; }

  // Where an entry leads, links followed under the rule: the directory its
  // last part stands in (never refused), the last part ("." for the
  // directory itself), and what the walk saw it to be when it looked
  // (nothing: missing, or not looked at).
  struct Reached {
    DirectoryHandle directory;
    std::string name;
    std::optional<struct stat> found;
    // The links followed at the last part (those on the way are the
    // directory's, PosixDirectory::viaLinks).
    std::vector<std::pair<std::string, uid_t>> viaLinks;
  };
  Result<Reached> reach(const Entry& entry, LastPart lastPart = LastPart::look);

 private:
  std::optional<Result<Reached>> settle(Reached& at, LastPart lastPart, int& links);
  FileRefusal followLink(Reached& at, int& links);
  FileRefusal giveBack(int number) override;

  // The walk (walked_path_posix.cpp).
  DirectoryHandle enterFrom(const DirectoryHandle& directory, const std::string& name, int& links);
  DirectoryHandle openEntry(const DirectoryHandle& directory, const std::string& name, const std::string& path,
                            int& links);
  DirectoryHandle enterLink(const DirectoryHandle& directory, const std::string& name, const struct stat& link,
                            int& links);
  DirectoryHandle walkTarget(const DirectoryHandle& directory, const std::string& target, int& links,
                             std::string& last);
  DirectoryHandle refused(const std::string& path, FileRefusal refusal);
  DirectoryHandle refusedLinkOf(const std::string& path, uid_t owner);
  bool trusted(const struct stat& link);
  std::optional<struct stat> lookAt(PosixDirectory& directory, const std::string& name, int& error);

  // What the call learns of names, and keeps true as it changes them.
  static void noteFound(const DirectoryHandle& directory, const std::string& name, const struct stat& status);
  static void noteNameMade(const DirectoryHandle& directory, const std::string& name);
  static void noteNameGone(const DirectoryHandle& directory, const std::string& name);
  static void forgetNames(const DirectoryHandle& directory);

  // Whether a file reached through `directory` has a second name there that
  // the trust rule refuses (where fs.protected_hardlinks is off, anyone who
  // can see a file can link it): until there is a rule, any second name in
  // a directory that someone other than the file's owner may write. Such a
  // name is refused like another user's symbolic link, and noted.
  bool refusedSecondName(const Reached& reached, const struct stat& file);
  // What the trust rule says of `file`, reached as `reached` and opened for
  // reading or writing: a link followed whose owner could not reach it
  // himself (untrustedLink), or a way that those who steered it could not
  // take (outOfReach); noted.
  FileRefusal refusedByTrust(const Reached& reached, const struct stat& file, bool writing);
  // The directories the way to `directory` passed, from where the call
  // started, each described once a call.
  std::vector<WayStep> wayTo(const DirectoryHandle& directory);
  void noteRefusedLink(const std::string& path, uid_t owner, bool hard, bool beyondReach = false);

  // The process's effective user, asked of the host once: only acting for a
  // board changes it.
  uid_t effectiveUser();
  HandleInfo infoOf(const struct stat& status);
  // A write past the file-size limit then fails (EFBIG, a full disk: 61)
  // instead of killing the run halfway with SIGXFSZ.
  void ignoreFileSizeSignal();
  // From just before a replacement's new file is made until it has been
  // renamed in or removed, every signal that can be held waits: one that
  // comes meanwhile takes effect right after, when there is no new file left
  // to remove. So no ending signal leaves one behind, whether the run has
  // handlers or not, at the cost of two system calls. Holding twice is
  // holding once.
  void holdSignals();
  void releaseSignals();

  // Opening (files_open_posix.cpp).
  Result<FileHandle> openExisting(const Entry& entry, FileAccess access);
  Result<FileHandle> create(const Entry& entry);
  FileHandle keep(Descriptor fd, const struct stat& status);

  // Listing (files_listing_posix.cpp).
  Result<std::vector<std::string>> listAfresh(PosixDirectory& directory);
  static FileRefusal readDirectory(PosixDirectory& directory, std::vector<std::string>& names);

  // Replacing (files_replace_posix.cpp): a commit's steps.
  struct Commit;
  FileRefusal writeThrough(Commit& commit);
  FileRefusal giveOldAttributes(Commit& commit);
  FileRefusal rewriteInPlace(Commit& commit);
  FileRefusal renameIn(Commit& commit);
  FileRefusal syncDirectory(PosixDirectory& directory);
  Descriptor makeNewFile(int at, const std::string& target, const std::optional<ReplacementGuard>& guard,
                         std::string& newName);
  bool onTheNetwork(int fd, dev_t device);
  // Whether the lock of the file open as `number` is kept outside this
  // host's kernel: by a network file system's client and its servers.
  bool lockKeptElsewhere(int number);
  static bool nameLeadsTo(int directory, const std::string& name, const struct stat& file);
  void stamp(int fd, const ClockReading& moment, const std::string& path);
  static bool setStamp(int fd, const ClockReading& moment);

  // The call's state: the directories it holds, its open files, whose
  // links it follows, who it runs as.
  DirectoryHandle root_;
  DirectoryHandle working_;
  std::optional<std::string> workingPath_;
  struct OpenFile {
    Descriptor fd;
    std::optional<struct stat> justOpened;  // what the open saw, until the first description
    bool atStart = true;                    // not yet read, written or cut: at offset 0
    std::optional<struct stat> made;        // a replacement's new file, as it was made
    Descriptor hostFile;                    // a held lock file's host file (host_turns_posix.h)
    dev_t device = 0;                       // the file system it is on
  };
  std::map<int, OpenFile> open_;
  std::map<dev_t, bool> networkDevices_;  // whether each device met is a network file system's
  std::shared_ptr<const TrustRule> trust_;
  std::optional<RefusedLink> refusedLink_;
  std::string homeLocks_;
  std::optional<WayStep> unreachable_;
  std::optional<uid_t> effectiveUser_;
  bool fileSizeSignalIgnored_ = false;
  std::optional<sigset_t> maskFound_;  // while signals are held: the mask to give back
};

}  // namespace salutron
