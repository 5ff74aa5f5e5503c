// The board's lock on its lock file, and the two ways of waiting for it.
//
// The lock is a write lock on the whole file. Where the kernel keeps
// it (a local file system), a wait blocks in the kernel, which wakes the
// waiters in turn. Where it is kept elsewhere (a network file system's
// client and servers), a request that blocks there cannot be called back
// safely: a call killed or hung up while it waited could leave its host's
// client holding the lock once granted, for no process, until the board is
// mounted anew (CephFS's ceph-fuse did, measured). There the wait only ever
// asks without blocking, again and again: the call that has waited longest
// asks most often, and the calls of one host take turns with the other
// hosts' (host_turns_posix.h). No signal interrupts a request meanwhile;
// one that would end the call ends it between two requests.
#pragma once

#include <fcntl.h>

#include <cstdint>

#include "platform/files.h"
#include "platform/host_turns_posix.h"

namespace salutron::posix {

// The whole file, as far as it ever reaches.
inline constexpr off_t kBoardLockStart = 0;
inline constexpr off_t kBoardLockLength = 0;

// Whether a process other than this one's `fd` holds a lock that conflicts
// with a write lock on [start, start + length): yes, no, or -1 when the file
// system cannot tell (errno says why).
int heldByOthers(int fd, off_t start, off_t length);

// Tries the board's lock once, without waiting: 0, or the errno.
int tryBoardLock(int fd);
// Gives the board's lock back, keeping the file open.
void giveBackBoardLock(int fd);

// Waits in the kernel for at most `milliseconds`: none, sharingConflict
// when the time is up, or the refusal of the request.
FileRefusal blockForBoardLock(int fd, std::uint64_t milliseconds);

// Asks again and again, for at most `milliseconds`, taking turns with the
// other hosts through `host`; `holderHere` tells whether a call of this
// host held the lock when it was first asked for.
FileRefusal askForBoardLock(int fd, std::uint64_t milliseconds, HostTurns& host, bool holderHere);

// What a refused lock request means.
FileRefusal lockRefusalOf(int error);

}  // namespace salutron::posix
