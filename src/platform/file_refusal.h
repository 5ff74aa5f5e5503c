// Why the host refused a file operation, sorted into the kinds the
// text-file service tells apart.
#pragma once

namespace salutron {

enum class FileRefusal {
  none,
  noSuchFile,
  noSuchDirectory,   // a directory on the way is missing or is not a directory
  accessDenied,      // permission bits or an operation not permitted
  isDirectory,       // the name is a directory where a file was wanted
  sharingConflict,   // the file is busy or locked; a retry could succeed
  writeProtected,    // a read-only file system
  tooManyFiles,      // no handle left, in the process or in the system
  diskFull,          // no room for the data, or a quota
  fileSizeLimit,     // the file would grow past the run's file-size limit or the file system's largest file
  noDirectoryEntry,  // no room for a new name in the directory
  deviceIo,          // the medium or device reported an input/output error
  noSuchDevice,      // the device behind the name is not there
  notRegularFile,    // a FIFO, socket or device where only a file will do
  untrustedLink,     // a link the call may not follow (files.h); Files::lastRefusedLink tells which
  outOfReach,        // a way others steered to what they could not reach themselves (trust_rule.h)
  lockOpenToOthers,  // a lock file, not the running user's, that others than the board's users could open
  noLocks,           // the file system keeps no locks
  locksStayHome,     // the file system never tells its server of a lock (lastHomeLocks says which)
  stale,             // the file a name led to is gone: another host replaced or removed it
  serverLost,        // a network file system that lost its server (not connected, shut down)
  lockLost,          // a replacement whose lock or target changed hands while it was written
  other,
};

}  // namespace salutron
