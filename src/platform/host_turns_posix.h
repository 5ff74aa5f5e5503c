// The calls of one host that wait for a board's lock on a network file
// system, taking turns with the other hosts.
//
// A file system whose clients cache what they use (CephFS's
// capabilities) pays for every move of the board to another host: the
// next holder waits for the last one's host to give up the configuration
// and the directory. So the lock goes from a call to the next call of the
// same host as a rule, for a turn of a few calls, and then to another
// host. What the calls of one host share for it is a small file of this
// host's own, /run/lock/salutron.DEVICE.INODE (the board's lock file as
// this host sees it), open to the board's users alone as the lock file is:
// the holder of the board's lock keeps a lock on it, so that the others
// see at once when the board comes free, and it counts the calls of this
// host's turn. It only ever steers the order: a host file that cannot be
// used (another user's under its name) leaves the calls asking as any
// other host's do.
#pragma once

#include <cstdint>
#include <string>

#include <utility>

#include "platform/descriptor.h"

namespace salutron::posix {

// The host file of the board whose lock file is open as `boardFd`; empty
// when that cannot be told.
std::string hostFilePath(int boardFd);

class HostTurns {
 public:
  // The host file of the board whose lock file is open as `boardFd`.
  explicit HostTurns(int boardFd);

  // Whether a call of this host holds the board's lock now.
  bool holderHere();
  // Whether this host's turn is over: it has had the lock for so many
  // calls in a row that the next one gives the other hosts their chance.
  bool turnOver();
  // The board's lock was had: marked as held here until the host file is
  // closed, and counted in this host's turn when the last holder was of
  // this host too (`following`).
  void took(bool following);
  // The host file, to be given back once the board's lock is (nothing when
  // there is none).
  Descriptor release() { return std::move(fd_); }

 private:
  std::uint64_t callsInTurn();
  Descriptor fd_;
};

}  // namespace salutron::posix
