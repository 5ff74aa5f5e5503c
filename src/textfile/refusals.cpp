/*
 * Turns a refusal of the host into two things: the failure code the program raises, and the words
 * that go with it. The code depends on what was being done, so opening, transferring and
 * committing each have their own mapping, and all three lean on one shared table for the refusals
 * that mean the same everywhere. The words start from a plain reason, which hostDetail puts after
 * the path or replaces with a fuller account of a link or an unreachable step. That account is not
 * carried in the refusal but asked of files() when the text is built, so build it before doing
 * further file work.
 */
#include "textfile/refusals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace salutron {
namespace {

// The conditions that name the same failure whatever was being done.
FailureCode commonFailure(FileRefusal refusal) {
  // 0 means that no shared code applies and the caller must choose by its own step; the callers
  // test for it directly, so no code returned here may be 0.
  switch (refusal) {
    case FileRefusal::writeProtected:
    case FileRefusal::sharingConflict:
    case FileRefusal::untrustedLink:
    case FileRefusal::lockLost: return kPermissionDenied;
    case FileRefusal::deviceIo:
    case FileRefusal::stale:  // a network file system that keeps losing the file
    case FileRefusal::serverLost: return kDeviceIoError;
    case FileRefusal::noSuchDevice: return kDeviceUnavailable;
    case FileRefusal::tooManyFiles:  // out of handles: never a file that is missing
      return kTooManyFiles;
    default: return 0;
  }
}

}  // namespace

// The shared table goes first because its refusals are not listed again below: without it,
// writeProtected while creating would end in the default as kTooManyFiles instead of
// kPermissionDenied. Call it only with a real refusal, since none also reaches the default and
// comes back as a failure.
FailureCode openFailure(FileRefusal refusal, OpenStep step) {
  if (FailureCode common = commonFailure(refusal)) return common;
  switch (refusal) {
    case FileRefusal::noSuchFile: return kFileNotFound;
    case FileRefusal::noSuchDirectory: return kPathNotFound;
    case FileRefusal::accessDenied:
    case FileRefusal::isDirectory:
    case FileRefusal::notRegularFile:
    case FileRefusal::outOfReach:
    case FileRefusal::locksStayHome:
    case FileRefusal::lockOpenToOthers: return kPathFileAccessError;
    case FileRefusal::diskFull:
    case FileRefusal::fileSizeLimit: return kDiskFull;
    default:
      // No room for a new name, and whatever else the host gives no
      // reason for.
      return step == OpenStep::reading ? kFileNotFound : kTooManyFiles;
  }
}

// The device test comes before the shared table, so on a character device even tooManyFiles or
// diskFull becomes kDeviceIoError. On a disk file those two give kTooManyFiles and kDiskFull, and
// what neither list knows, such as noSuchFile, gives kPathFileAccessError.
FailureCode transferFailure(FileRefusal refusal, bool characterDevice) {
  if (characterDevice) return kDeviceIoError;
  if (FailureCode common = commonFailure(refusal)) return common;
  return refusal == FileRefusal::diskFull || refusal == FileRefusal::fileSizeLimit ? kDiskFull : kPathFileAccessError;
}

std::string refusalReason(FileRefusal refusal) {
  int error = 0;
  // A case either returns its own sentence or sets an errno for strerror at the end. There is no
  // default, so a compiler that warns about unhandled enumerators points out a new refusal; left
  // out here, it would reach strerror with 0.
  switch (refusal) {
    case FileRefusal::none: return "";
    case FileRefusal::noSuchFile: error = ENOENT; break;
    case FileRefusal::noSuchDirectory: error = ENOTDIR; break;
    case FileRefusal::accessDenied: error = EACCES; break;
    case FileRefusal::isDirectory: error = EISDIR; break;
    case FileRefusal::sharingConflict: error = EAGAIN; break;
    case FileRefusal::writeProtected: error = EROFS; break;
    case FileRefusal::tooManyFiles:
      return "Too many open files (the run's limit, ulimit -n, or the system's is reached; raise it)";
    case FileRefusal::diskFull: error = ENOSPC; break;
    case FileRefusal::fileSizeLimit:
      return std::string(std::strerror(EFBIG)) +
             ": the run's file-size limit (ulimit -f) or the file system's largest file is reached (raise the "
             "limit: ulimit -f unlimited)";
    case FileRefusal::noDirectoryEntry: error = EMLINK; break;
    case FileRefusal::deviceIo: error = EIO; break;
    case FileRefusal::noSuchDevice: error = ENXIO; break;
    case FileRefusal::noLocks: error = ENOLCK; break;
    case FileRefusal::locksStayHome:
      return "the board is on " + files().lastHomeLocks() +
             ", whose locks stay on the host that takes them: a node on another host sharing the board would "
             "lock it at the same moment and give its caller the same number; keep the board on a local disk, "
             "or on a file system that carries locks to its server (NFS without nolock or local_lock, SMB "
             "without nobrl, GlusterFS, CephFS, MooseFS)";
    case FileRefusal::stale: return "replaced or removed by another host, and still not found again after 30 seconds";
    case FileRefusal::serverLost:
      return std::string(std::strerror(ENOTCONN)) + ": the network file system lost its server";
    case FileRefusal::lockLost:
      return "its lock was given to another call, or the file changed, while this call stalled: not replaced, the "
             "count left to the other call";
    case FileRefusal::notRegularFile: return "not a regular file (a FIFO, socket or device)";
    case FileRefusal::untrustedLink:
      return "a link of another user, which a call follows only when it is the running user's, root's or "
             "the board owner's (the owner of SALUTRON.CFG)";
    case FileRefusal::outOfReach:
      return "out of reach of the others who may write SALUTRON.CFG, whose line 3 names it: not read for them";
    case FileRefusal::lockOpenToOthers: return "a lock file that others than the board's users could open";
    case FileRefusal::other: return "refused by the system";
  }
  // strerror may reuse its buffer at the next call; the returned string holds a copy.
  return std::strerror(error);
}

std::string modeText(std::uint32_t permissions) {
  // The mask drops the file type and keeps setuid, setgid and sticky: 0100664 gives "0664", 04755
  // gives "4755". Four octal digits at most, so the buffer cannot overflow.
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(permissions & 07777));
  return mode;
}

namespace {

// The step on the way to `path` that the others who may write the
// configuration could not take, and how to let them.
std::string unreachableDetail(const std::string& path, const WayStep& step) {
  const HandleInfo& held = step.info;
  // The step is either the template itself, which must be readable, or a directory before it,
  // which must be searchable; the wording follows this. For "/a/t" stopped at "/a" the text names
  // "/a" and says "searched".
  bool file = step.path == path;
  return path + ": " + (file ? std::string("the template") : step.path) + " (owner " + userNameOf(held.ownerId) +
         ", group " + groupNameOf(held.groupId) + ", mode " + modeText(held.permissions) + ") may not be " +
         (file ? "read" : "searched") +
         " by the others who may write SALUTRON.CFG and so name the templates in its line 3: not read for them; "
         "let them read it, or name a template directory they may read";
}

}  // namespace

std::string hostDetail(const std::string& path, FileRefusal refusal) {
  // With no step on record this falls through to the plain "path: reason" below.
  if (refusal == FileRefusal::outOfReach)
    if (std::optional<WayStep> step = files().lastUnreachable()) return unreachableDetail(path, *step);
  std::optional<RefusedLink> link = refusal == FileRefusal::untrustedLink ? files().lastRefusedLink() : std::nullopt;
  if (!link) return path + ": " + refusalReason(refusal);
  // Which link, and whose: the sysop can tell who tried to steer the call.
  std::string owner = userNameOf(link->owner);
  // The link is named separately only when it is not the path itself.
  std::string where = link->path == path ? std::string() : " (on the way: " + link->path + ")";
  // Tested before the hard link case, so a link marked as both gets this text. What is left after
  // both tests is reported as a symbolic link that is not followed.
  if (link->beyondReach)
    return path + where + ": reached through a symbolic link of " + owner +
           ", who could not reach it himself: not read or written through";
  // The other names of a file cannot be found from this one; the name the
  // call met can go, the file stays under its others.
  if (link->hard)
    return path + where + ": a second name (hard link) of a file of " + owner +
           ", in a directory where someone who may not write that file may make names: not read or written through;" +
           " remove that name (rm " + link->path + "): the file keeps its other names";
  return path + where + ": a symbolic link of " + owner +
         ", not followed: a call follows only the running user's, root's and the board owner's links";
}

// The missing file or directory is picked out first, because transferFailure would make it
// kPathFileAccessError.
FailureCode commitFailure(FileRefusal refusal) {
  // The directory went away under the new file.
  if (refusal == FileRefusal::noSuchFile || refusal == FileRefusal::noSuchDirectory) return kPathNotFound;
  // Passed as no character device: otherwise every refusal would turn into kDeviceIoError, and a
  // full disk could not be told apart.
  return transferFailure(refusal, false);
}

}  // namespace salutron
