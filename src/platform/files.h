// The host's files, as the text-file service sees them: directories held
// by handle and entries named within them; open, create, read, write, cut,
// close, list a directory, lock, and the replacement of a file by a new
// one. Every operation gives its value or its refusal (Result), the
// platform's own reason sorted into the kinds the service tells apart;
// nothing here raises.
//
// One `Files` instance serves one call and keeps what the call holds: the
// directories it entered, the files it opened, whose links it follows. The
// service reaches it only through files(); the program installs its own for
// the call, and tests and fuzz targets another implementation
// (files_memory.h), each with ScopedFiles.
//
// Other users can steer a call: a member of the board's group may write the
// configuration, whose line 3 names the templates, and may own a directory
// on the way to a template or an output. Were the call to follow a link of
// his, it would read or write, on the board's behalf, whatever the link
// points at. So what a walk meets that another may have made (a symbolic
// link, a second name, the way to a file others steered the call to) is
// judged by the call's trust rule (trust_rule.h), whoever owns the
// directory it stands in. Every directory is opened from the handle of the
// one before it without following a link, so a part that is swapped for a
// link after it was looked at is never passed through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/file_refusal.h"
#include "platform/result.h"
#include "platform/scoped_install.h"

namespace salutron {

class Files;
class TrustRule;

// The last link an operation refused, for the failure's line: a symbolic
// link of another user, or a second name (hard link) of a file in a
// directory that others than the file's owner may write.
struct RefusedLink {
  std::string path;
  std::uint32_t owner = 0;  // the link's owner; a hard link's file's owner
  bool hard = false;
  bool beyondReach = false;  // a link followed to what its owner could not reach himself
};

// What the host keeps of a directory the call holds (files_posix.h and
// files_memory.h add their own), or of the way to one that was refused.
class HeldDirectory {
 public:
  explicit HeldDirectory(std::string path, FileRefusal refusal = FileRefusal::none,
                         std::optional<RefusedLink> refusedLink = std::nullopt)
      : path_(std::move(path)), refusal_(refusal), refusedLink_(std::move(refusedLink)) {}
  virtual ~HeldDirectory() = default;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  const std::string& path() const { return path_; }
  FileRefusal refusal() const { return refusal_; }
  const std::optional<RefusedLink>& refusedLink() const { return refusedLink_; }

 private:
  std::string path_;
  FileRefusal refusal_;
  std::optional<RefusedLink> refusedLink_;
};

// A directory as the call holds it: the one it was started in, the root,
// or one entered from another by name, held open by the host for as long
// as any handle of it lives. The directory found first stays the one used,
// whatever is renamed on the way afterwards. A way that was refused (a
// link that may not be followed, a part missing or no directory) gives a
// handle too, whose refusal every operation in it tells.
class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  explicit DirectoryHandle(std::shared_ptr<HeldDirectory> held) : held_(std::move(held)) {}

  // A reference that does not keep the directory held: the host's record
  // of where a directory was entered from.
  class Weak {
   public:
    Weak() = default;
    Weak(const DirectoryHandle& handle) : held_(handle.held_) {}  // NOLINT(google-explicit-constructor)
    DirectoryHandle lock() const { return DirectoryHandle(held_.lock()); }

   private:
    std::weak_ptr<HeldDirectory> held_;
  };

  // The host path the call reached it as (links resolved), for what is told about it.
  const std::string& path() const;
  // none for a directory held; else why the way to it was refused.
  FileRefusal refusal() const { return held_ ? held_->refusal() : FileRefusal::noSuchDirectory; }
  const std::optional<RefusedLink>& refusedLink() const;
  bool operator==(const DirectoryHandle& other) const { return held_ == other.held_; }

  // The host's own record of it; only for a handle that was not refused.
  template <typename Held>
  Held& as() const {
    return static_cast<Held&>(*held_);
  }

 private:
  std::shared_ptr<HeldDirectory> held_;
};

// An entry by its name in a directory the call holds; "." is the directory
// itself.
struct Entry {
  DirectoryHandle directory;
  std::string name;
};

// A file the call has open: given back to the host that opened it when the
// handle ends, or by Files::close, which tells the host's answer. Moved,
// never copied: one owner at a time.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  explicit operator bool() const { return host_ != nullptr; }
  // The host's number for it (a descriptor on POSIX); -1 when it holds none.
  int number() const { return number_; }

 private:
  friend class Files;
  FileHandle(Files& host, int number) : host_(&host), number_(number) {}
  Files* host_ = nullptr;
  int number_ = -1;
};

// The host's number of the process's standard input, the keyboard: never
// opened or closed by the call, only its modes change (device_modes.h).
inline constexpr int kStandardInputNumber = 0;

enum class FileAccess {
  readOnly,
  writeOnly,
  writeOrCreate,  // made with the usual new-file permissions when missing; never emptied
};

struct HandleInfo {
  bool characterDevice = false;
  bool regularFile = false;
  bool directory = false;
  std::size_t blockSize = 512;  // the file's preferred transfer size
  std::uint64_t device = 0;     // with `node`, names the file whatever path reached it
  std::uint64_t node = 0;
  std::uint64_t size = 0;                // regular files: bytes in the file
  std::optional<CalendarDate> modified;  // the local date of the last change
  std::int64_t modifiedSeconds = 0;      // the same moment, since the epoch
  std::int64_t modifiedNanoseconds = 0;
  // The running user owns it, so may set its times; anyone else's write
  // dates it by the clock of the host or the file server.
  bool ownedByCaller = true;
  std::uint32_t ownerId = 0;      // the owning user's number
  std::uint32_t groupId = 0;      // and its group's
  std::uint32_t permissions = 0;  // the permission bits, set-id and sticky bits among them
};

// A directory a walk entered on its way to a file, or the file itself, as
// the trust rule judges it.
struct WayStep {
  std::string path;
  HandleInfo info;
};

// What a board's directory and configuration are, as a call finds them
// before it reads or writes anything there.
struct BoardDescription {
  std::uint32_t caller = 0;  // the running user
  // Its effective group, then (in a set-gid directory) its other groups:
  // what a first set-up would give a new file; empty when there is a
  // configuration.
  std::vector<std::uint32_t> callerGroups;
  HandleInfo directory;              // where the file the configuration's entry leads to stands
  std::optional<HandleInfo> config;  // the configuration; nothing while there is no such file
};

// "sysop (uid 4500)", or "uid 4500" when the host knows no name for it.
std::string userNameOf(std::uint32_t id);
// "bbs (gid 4600)", or "gid 4600" when the host knows no name for it.
std::string groupNameOf(std::uint32_t id);

struct TransferResult {
  std::size_t count = 0;  // bytes moved before any refusal
  FileRefusal refusal = FileRefusal::none;
};

// What a replacement made under the board's lock must still find just
// before it takes the target's place: the lock still this process's (where
// the file system can tell), and the target still the file read under it,
// unchanged (or still missing when `targetAsRead` is empty). A stall long
// enough for the file system to give the lock to another host then commits
// nothing. The new file gets the owner, group and permission bits of the
// target as read under the lock.
struct ReplacementGuard {
  const FileHandle* heldLock = nullptr;  // nullptr where the file system keeps no locks
  // The lock file's name beside the target, which must still lead to the
  // file `heldLock` locks (described as opened): a lock file renamed away
  // and made anew would let another call take a lock of its own.
  std::string heldLockName;
  HandleInfo heldLockAsOpened;
  std::optional<HandleInfo> targetAsRead;
};

// Who keeps the board's lock, as the lock file tells it: the call that last
// took the lock writes its host and process there.
struct LockHolder {
  std::string host;  // empty when nothing is recorded
  std::uint32_t process = 0;
  bool thisHost = false;
  bool running = false;  // on this host: that process is still there
  // The file system keeps its locks outside this host's kernel (a network
  // file system's client and servers), which may keep one its process left.
  bool keptElsewhere = false;
};

// A new file being written beside the one it is to replace.
struct Replacement {
  FileHandle handle;
  DirectoryHandle directory;  // where both stand (symbolic links followed)
  std::string newName;        // the new file, a hidden name of this call's own
  std::string targetName;     // the file it replaces
  // The moment given to the file as its modification time; the host's own
  // time of the writing when there is none.
  std::optional<ClockReading> stamp;
  std::optional<ReplacementGuard> guard;
  // Set by the host when the new bytes go over the target itself (the
  // running user cannot give a new file its owner, group and bits): there
  // is then no new file in the directory, and `newName` is empty.
  bool inPlace = false;
  // The bits a target that does not exist yet is made with; the usual
  // new-file ones when not given.
  std::optional<std::uint32_t> newFilePermissions;

  std::string newPath() const;
  std::string targetPath() const;
};

// The lock file beside a configuration, open, and the configuration it
// serves as the lock file's rule judges it (config/lock_file.h).
struct OpenedLockFile {
  FileHandle handle;
  HandleInfo board;
};

class Files {
 public:
  virtual ~Files() = default;

  // The root, held for the whole call.
  virtual DirectoryHandle root() = 0;
  // The directory the call was started in, held since its start;
  // noSuchDirectory when the host cannot tell its path (it was removed, or
  // it is too long).
  virtual Result<DirectoryHandle> workingDirectory() = 0;
  // The directory `entry` names, entered as one (a link followed under the
  // rule above): refused with noSuchFile when missing, noSuchDirectory when
  // it is no directory, untrustedLink for a link the rule refuses.
  virtual DirectoryHandle enter(const Entry& entry) = 0;

  // Whether `entry` is there (a link followed under the rule): none when it
  // is, noSuchFile when its directory lacks it, noSuchDirectory when a
  // directory on the way is missing or is not one.
  virtual FileRefusal probe(const Entry& entry) = 0;
  // What the entry leads to now, without opening it (links followed).
  virtual Result<HandleInfo> describeEntry(const Entry& entry) = 0;

  // The names in a directory, "." and ".." left out, in no particular order.
  virtual Result<std::vector<std::string>> listDirectory(const DirectoryHandle& directory) = 0;
  // Reads the directory through, from its file system: a network client that
  // keeps the files it looked up for a while renews every name it lists, so
  // that a name another host renamed a new file to leads to that file.
  virtual FileRefusal renewNames(const DirectoryHandle& directory) = 0;

  // Opens a file, or makes it (writeOrCreate); a directory is refused with
  // isDirectory, and a FIFO or socket opened for writing with notRegularFile.
  virtual Result<FileHandle> open(const Entry& entry, FileAccess access) = 0;

  virtual HandleInfo describe(const FileHandle& handle) = 0;
  // One platform read of up to `size` bytes; count 0 without a refusal is the end.
  virtual TransferResult read(const FileHandle& handle, char* buffer, std::size_t size) = 0;
  // Writes all `size` bytes unless refused; a short count tells how far it got.
  virtual TransferResult write(const FileHandle& handle, const char* bytes, std::size_t size) = 0;
  // Cuts the file off at the current position.
  virtual FileRefusal cutHere(const FileHandle& handle) = 0;
  // Gives the file back now, with the host's answer: some file systems tell
  // only here that the data did not fit.
  FileRefusal close(FileHandle handle);

  // The board the configuration `config` leads to (which need not exist),
  // reached with the links of the running user and root alone.
  virtual Result<BoardDescription> describeBoard(const Entry& config) = 0;
  // Run as root, the call acts as this user and group, with the user's own
  // groups, for good: nothing it meets later can give root back.
  // accessDenied when the host would not.
  virtual FileRefusal actAs(std::uint32_t user, std::uint32_t group) = 0;
  // The rule the call's walks ask from now on, for the rest of the call
  // (config/trust.h gives the board's).
  virtual void trustWith(std::shared_ptr<const TrustRule> rule) = 0;
  // The rule given, if any.
  virtual const TrustRule* trust() const = 0;

  // Opens the lock file `lockName` in the directory of the file that
  // `config` leads to (which need not exist), for reading and writing, so
  // that it can be locked; made for its owner alone when missing. A link,
  // FIFO or device under the name is refused with notRegularFile, without
  // waiting, and another name of someone else's file with untrustedLink.
  // A board on a file system whose locks never reach its server (other
  // hosts sharing it could not see them) is refused with locksStayHome
  // before anything is made. The board it gives describes the configuration, or, while there is
  // none, the file a set-up would make there: whom the lock file may be
  // open to is the board's to say (config/lock_file.h), and setAccess puts
  // it right.
  virtual Result<OpenedLockFile> openLockFile(const Entry& config, const std::string& lockName) = 0;
  // Gives an open file the group (where the running user may: the
  // description after tells whether it did) and the permission bits given,
  // and describes it as it is after.
  virtual Result<HandleInfo> setAccess(const FileHandle& handle, std::optional<std::uint32_t> group,
                                       std::optional<std::uint32_t> permissions) = 0;
  // Takes the write lock on the whole file, waiting at most `milliseconds`
  // while another process holds it: sharingConflict when it was not given
  // back in that time, noLocks where the file system keeps none. Waiters
  // take turns, the one that waited longest first as a rule. A signal that
  // would end the run, SIGINT among them, ends it during the wait with
  // nothing left held. Closing the handle gives the lock back, and so does
  // the end of the process.
  virtual FileRefusal waitWriteLock(const FileHandle& handle, std::uint64_t milliseconds) = 0;
  // Who holds the lock that another process keeps, as far as can be told.
  virtual LockHolder lockHolder(const FileHandle& handle) = 0;
  // Marks the file as changed now, as a write would (which anyone who may
  // write it may do), and describes it: its date is then today's by the
  // clock that dates a write, the host's or the file server's.
  virtual Result<HandleInfo> touch(const FileHandle& handle) = 0;

  // Starts the replacement of `target`, which need not exist: a new empty
  // file in its directory, open for writing, under a hidden name (while the
  // guard's lock is held, the running user's own on this host; otherwise
  // this process's own), so that no other call holding the lock, on this
  // host or another, writes or renames it. A guarded target the running
  // user cannot give a new file's owner, group and bits to is rewritten in
  // place: its new bytes are gathered apart from the directory instead.
  virtual Result<Replacement> beginReplacement(const Entry& target, std::optional<ReplacementGuard> guard) = 0;
  // Puts the new file in place: written through to the medium and given the
  // old file's owner, group and permission bits (or the usual new-file ones),
  // then renamed over the target. Where the new file cannot get all three,
  // the target is rewritten in place instead, so that every node that could
  // write it still can. On a refusal before the rename the target is as it
  // was and the new file is gone; deviceIo after the rename means that the
  // directory could not be written through, so the rename may not last. A
  // guarded replacement whose guard no longer holds is refused with
  // lockLost, as is one whose new file is gone (the next holder of the lock
  // removed it).
  virtual FileRefusal commitReplacement(Replacement replacement) = 0;
  // Closes and removes the new file; the target is not touched.
  virtual void abandonReplacement(Replacement replacement) = 0;

  // The link behind the last untrustedLink an operation gave, and the step
  // behind the last outOfReach.
  virtual std::optional<RefusedLink> lastRefusedLink() const = 0;
  virtual std::optional<WayStep> lastUnreachable() const = 0;
  // The file system behind the last locksStayHome, in the words of a line
  // on standard error ("sshfs").
  virtual std::string lastHomeLocks() const { return {}; }
  // The user the call runs as (the board's owner once root acts for it),
  // and whether group `id` is among his groups: who may use a board, for
  // what a failure tells.
  virtual std::uint32_t runningUser() = 0;
  virtual bool runningUserInGroup(std::uint32_t id) = 0;

 protected:
  // A handle of a file this host opened as `number`.
  FileHandle handleFor(int number) { return FileHandle(*this, number); }

 private:
  friend class FileHandle;
  // Gives back the file open as `number`; the answer of the closing.
  virtual FileRefusal giveBack(int number) = 0;
};

// The files of the call: what the program or a test installed. A run that
// reaches for them with none installed is a fault of the program, and
// aborts with a line saying so.
Files& files();

// The files files() gives. ScopedFiles installs a call's (not owned) until
// it ends, and puts back what was installed before.
Files*& filesSlot();
using ScopedFiles = ScopedInstall<Files, filesSlot>;

}  // namespace salutron
