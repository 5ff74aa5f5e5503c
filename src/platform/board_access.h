// Whom a call acts as on its board: the board's users judged before
// anything is read or written, and root acting as the board's owner;
// replaceable by tests.
#pragma once

#include "platform/files.h"
#include "platform/scoped_install.h"

namespace salutron {

class BoardAccess {
 public:
  virtual ~BoardAccess() = default;
  // The call acts for the board from here on. Its board directory (where
  // the file `config` leads to stands) may be written by the board's
  // users alone: its owner must be root or the configuration's owner, it
  // may be group-writable only when the configuration is writable by the
  // same group, and never by others; else boardOpenToOthers, before
  // anything is read or written. (Without a configuration yet, it is judged
  // against the one a set-up would make.) The configuration's owner is the
  // board's owner, whose links are followed from here on.
  // Run as root, the call acts as the owner and group of the configuration
  // (or of its directory when it is missing), with the owner's own groups,
  // for good. A board that root owns itself is used as root only when
  // neither it nor its directory may be written by anyone else; otherwise
  // accessDenied.
  virtual FileRefusal actForBoard(const Entry& config) = 0;
};

// The board access in use: the host's unless a test installed another.
BoardAccess& boardAccess();

// The access boardAccess() gives. ScopedBoardAccess installs another (not
// owned) until it ends; tests only.
BoardAccess*& boardAccessSlot();
using ScopedBoardAccess = ScopedInstall<BoardAccess, boardAccessSlot>;

}  // namespace salutron
