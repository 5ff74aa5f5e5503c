// Root acting for the board, and the board's users judged first.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/board_access.h"
#include "platform/files_posix.h"
#include "platform/user_database_posix.h"

namespace salutron {

using namespace posix;

namespace {

// Root acts for the whole call as the configuration's owner, with its
// group and the owner's own groups: nothing the owner could not read or
// write himself is read or written for him. For good, so that nothing
// the call meets later can give root back.
// An owner the user database does not know gets the board's group alone.
bool becomeOwner(uid_t uid, gid_t gid) {
  std::vector<gid_t> groups = groupsOfUser(uid, gid).value_or(std::vector<gid_t>{gid});
  if (setgroups(groups.size(), groups.data()) != 0 && (groups.size() == 1 || setgroups(1, &gid) != 0)) return false;
  bool set = setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
  effectiveUserChanged();
  return set && effectiveUser() == uid && getegid() == gid;
}

class PosixBoardAccess final : public BoardAccess {
 public:
  FileRefusal actForBoard(const Entry& entry) override;
};

}  // namespace

FileRefusal PosixBoardAccess::actForBoard(const Entry& entry) {
  std::string configPath = pathOf(entry);
  WalkedPath config;
  if (FileRefusal refusal = walkPath(configPath, config); refusal != FileRefusal::none) return refusal;
  struct stat directory {};
  if (fstat(config.directory(), &directory) != 0) return refusalOf(errno);
  struct stat anchor {};
  bool known = statusAt(config, anchor) == 0 && S_ISREG(anchor.st_mode);
  if (!known) anchor = directory;
  // The configuration a set-up would make: the running user's (root acts
  // as the directory's owner), with a new file's group and permissions in
  // the directory (a set-gid one's group, which may then write it).
  struct stat board = anchor;
  if (!known) {
    board.st_uid = effectiveUser() == 0 ? directory.st_uid : effectiveUser();
    board.st_gid = newFileGroupIn(config.directory());
    board.st_mode = S_IFREG | newFileModeIn(config.directory());
  }
  // Whoever else may write the board directory can put a configuration,
  // a lock file or a template directory of his own in it, and so steer
  // every call: such a board is refused before anything is read or written.
  bool groupOfTheBoard = (board.st_mode & S_IWGRP) != 0 && directory.st_gid == board.st_gid;
  if ((directory.st_mode & S_IWOTH) != 0 || ((directory.st_mode & S_IWGRP) != 0 && !groupOfTheBoard) ||
      (directory.st_uid != 0 && directory.st_uid != board.st_uid))
    return FileRefusal::boardOpenToOthers;
  trustLinksOf(board.st_uid);
  if (effectiveUser() != 0) return FileRefusal::none;
  if (anchor.st_uid == 0) {
    // Root's own board: nobody but root may change what root acts on.
    constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
    if ((anchor.st_mode & kOthersWrite) != 0 || (directory.st_mode & kOthersWrite) != 0 || directory.st_uid != 0)
      return FileRefusal::accessDenied;
    return FileRefusal::none;
  }
  return becomeOwner(anchor.st_uid, anchor.st_gid) ? FileRefusal::none : FileRefusal::accessDenied;
}

namespace {

PosixBoardAccess hostBoardAccess;
BoardAccess* activeBoardAccess = &hostBoardAccess;

}  // namespace

BoardAccess& boardAccess() { return *activeBoardAccess; }

BoardAccess*& boardAccessSlot() { return activeBoardAccess; }

}  // namespace salutron
