// The host's files, as the text-file service sees them: directories held
// by handle and entries named within them; open, create, read, write, cut,
// close, list a directory, lock, and the replacement of a file by a new
// one. Every refusal comes back as a FileRefusal, the platform's own reason
// sorted into the kinds the service tells apart; nothing here raises.
//
// The service reaches the host only through files(); tests and fuzz targets
// install another implementation (files_memory.h) with ScopedFiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/scoped_install.h"

namespace salutron {

enum class FileRefusal {
  none,
  noSuchFile,
  noSuchDirectory,    // a directory on the way is missing or is not a directory
  accessDenied,       // permission bits or an operation not permitted
  isDirectory,        // the name is a directory where a file was wanted
  sharingConflict,    // the file is busy or locked; a retry could succeed
  writeProtected,     // a read-only file system
  tooManyFiles,       // no handle left, in the process or in the system
  diskFull,           // no room for the data, a quota, or the file size limit
  noDirectoryEntry,   // no room for a new name in the directory
  deviceIo,           // the medium or device reported an input/output error
  noSuchDevice,       // the device behind the name is not there
  notRegularFile,     // a FIFO, socket or device where only a file will do
  untrustedLink,      // a link the run may not follow (see walked_path_posix.h); lastRefusedLink tells which
  boardOpenToOthers,  // a board directory that others than the board's users may write
  noLocks,            // the file system keeps no locks
  stale,              // the file a name led to is gone: another host replaced or removed it
  serverLost,         // a network file system that lost its server (not connected, shut down)
  lockLost,           // a replacement whose lock or target changed hands while it was written
  other,
};

// A directory as the call holds it: the one it was started in, the root,
// or one entered from another by name. A handle stays good for the whole
// call and is never closed: the host keeps what stands behind it (each
// directory a call walks through stays open, directory_reuse.h). A refusal
// on the way to it is told by the operation that uses it.
struct DirectoryHandle {
  int id = -1;
  bool operator==(const DirectoryHandle&) const = default;
};
inline constexpr DirectoryHandle kRootDirectory{0};

// An entry by its name in a directory the call holds; "." is the directory
// itself.
struct Entry {
  DirectoryHandle directory;
  std::string name;
};

using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;
// The handle that reads the process's standard input (not to be closed).
inline constexpr FileHandle kStandardInput = 0;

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

// The last link a walk or an open refused, for the failure's line: a
// symbolic link of another user, or a second name (hard link) of a file in
// a directory that others than the file's owner may write.
struct RefusedLink {
  std::string path;
  std::uint32_t owner = 0;  // the link's owner; a hard link's file's owner
  bool hard = false;
};
std::optional<RefusedLink> lastRefusedLink();

// "sysop (uid 4500)", or "uid 4500" when the host knows no name for it.
std::string userNameOf(std::uint32_t id);

struct TransferResult {
  std::size_t count = 0;  // bytes moved before any refusal
  FileRefusal refusal = FileRefusal::none;
};

// A new file being written beside the one it is to replace.
struct Replacement {
  FileHandle handle = kNoHandle;
  std::string newPath;               // the new file, a hidden name in the target's directory
  std::string targetPath;            // the file it replaces (symbolic links followed)
  FileHandle directory = kNoHandle;  // the host's handle of their directory, if it keeps one
  // The moment given to the file as its modification time; the host's own
  // time of the writing when there is none.
  std::optional<ClockReading> stamp;
  // A replacement made under the board's lock is put in place only while
  // that still holds, checked just before: the lock is still this
  // process's (where the file system can tell), and the target is still the
  // file read under it, unchanged (or still missing when `targetAsRead` is
  // empty). A stall long enough for the file system to give the lock to
  // another host then commits nothing. The new file gets the owner, group
  // and permission bits of the target as read under the lock.
  bool guarded = false;
  FileHandle heldLock = kNoHandle;  // kNoHandle where the file system keeps no locks
  std::optional<HandleInfo> targetAsRead;
};

class Files {
 public:
  virtual ~Files() = default;

  // The directory the call was started in, and its host path
  // ("/tmp/board"); noSuchDirectory when the host cannot tell the path (it
  // was removed, or it is too long).
  virtual FileRefusal workingDirectory(DirectoryHandle& directory, std::string& path) = 0;
  // The directory `entry` names, entered as one (links followed under the
  // rule of walked_path_posix.h).
  virtual DirectoryHandle enter(const Entry& entry) = 0;

  // Whether `entry` is there (a symbolic link counts as it stands): none
  // when it is, noSuchFile when its directory lacks it, noSuchDirectory when
  // a directory on the way is missing or is not one.
  virtual FileRefusal probe(const Entry& entry) = 0;
  // The same for a directory on the way to a name, which is entered next: a
  // host may enter it as it looks, so that it is looked up only once.
  virtual FileRefusal probeDirectory(const Entry& entry) { return probe(entry); }
  // What the entry leads to now, without opening it (links followed).
  virtual FileRefusal describeEntry(const Entry& entry, HandleInfo& info) = 0;

  // The names in a directory, "." and ".." left out, in no particular order.
  virtual FileRefusal listDirectory(DirectoryHandle directory, std::vector<std::string>& names) = 0;
  // Reads the directory through, from its file system: a network client that
  // keeps the files it looked up for a while renews every name it lists, so
  // that a name another host renamed a new file to leads to that file.
  virtual FileRefusal renewNames(DirectoryHandle directory) = 0;

  // Opens a file, or makes it (writeOrCreate); a directory is refused with
  // isDirectory, and a FIFO or socket opened for writing with notRegularFile.
  virtual FileRefusal open(const Entry& entry, FileAccess access, FileHandle& handle) = 0;

  virtual HandleInfo describe(FileHandle handle) = 0;
  // One platform read of up to `size` bytes; count 0 without a refusal is the end.
  virtual TransferResult read(FileHandle handle, char* buffer, std::size_t size) = 0;
  // Writes all `size` bytes unless refused; a short count tells how far it got.
  virtual TransferResult write(FileHandle handle, const char* bytes, std::size_t size) = 0;
  // Cuts the file off at the current position.
  virtual FileRefusal cutHere(FileHandle handle) = 0;
  virtual FileRefusal close(FileHandle handle) = 0;

  // Opens the lock file `lockName` in the directory of the file that
  // `config` leads to (which need not exist), for reading and writing, so
  // that it can be locked; made for its owner alone when missing. A link,
  // FIFO or device under the name is refused with notRegularFile, without
  // waiting, and another name of someone else's file with untrustedLink.
  // `board` describes the configuration, or, while there is none, the file
  // a set-up would make there: whom the lock file may be open to is the
  // board's to say (config/lock_file.h), and setAccess puts it right.
  virtual FileRefusal openLockFile(const Entry& config, const std::string& lockName, FileHandle& handle,
                                   HandleInfo& board) = 0;
  // Gives an open file the group (where the running user may: `info`
  // tells whether it did) and the permission bits given, and describes it
  // as it is after.
  virtual FileRefusal setAccess(FileHandle handle, std::optional<std::uint32_t> group,
                                std::optional<std::uint32_t> permissions, HandleInfo& info) = 0;
  // Takes the write lock on the whole file, waiting at most `milliseconds`
  // while another process holds it: sharingConflict when it was not given
  // back in that time, noLocks where the file system keeps none. Waiters are
  // served in turn, not by who happens to ask last. Closing the handle gives
  // it back, and so does the end of the process.
  virtual FileRefusal waitWriteLock(FileHandle handle, std::uint64_t milliseconds) = 0;
  // Marks the file as changed now, as a write would (which anyone who may
  // write it may do), and describes it: its date is then today's by the
  // clock that dates a write, the host's or the file server's.
  virtual FileRefusal touch(FileHandle handle, HandleInfo& info) = 0;

  // Starts the replacement of `target`, which need not exist: a new empty
  // file in its directory, open for writing, under a hidden name of this
  // process's own (the host and the process in it), so that no other call,
  // on this host or another, ever writes or renames it.
  virtual FileRefusal beginReplacement(const Entry& target, Replacement& replacement) = 0;
  // Puts the new file in place: written through to the medium and given the
  // old file's owner, group and permission bits (or the usual new-file ones),
  // then renamed over the target. Where the new file cannot get all three,
  // the target is rewritten in place instead, so that every node that could
  // write it still can. On a refusal before the rename the target is as it
  // was and the new file is gone; deviceIo after the rename means that the
  // directory could not be written through, so the rename may not last. A
  // guarded replacement whose guard no longer holds is refused with
  // lockLost. Once a guarded one holding its lock is in place, the new files
  // that killed runs left beside the target are removed, as far as they are
  // the running user's own.
  virtual FileRefusal commitReplacement(const Replacement& replacement) = 0;
  // Closes and removes the new file; the target is not touched.
  virtual void abandonReplacement(const Replacement& replacement) = 0;
};

// The files in use: the host's own unless a test installed others.
Files& files();

// The files files() gives. ScopedFiles installs others (not owned) until it
// ends; tests only.
Files*& filesSlot();
using ScopedFiles = ScopedInstall<Files, filesSlot>;

}  // namespace salutron
