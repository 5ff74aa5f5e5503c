// Root acting for the board, and the board's users judged first.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace

FileRefusal PosixFiles::actForBoard(const Entry& entry) {
  Result<Reached> config = reach(entry);
  if (!config) return config.refusal();
  int at = config->directory.as<PosixDirectory>().fd.get();
  struct stat directory {};
  if (fstat(at, &directory) != 0) return refusalOf(errno);
  bool known = config->name != "." && config->found && S_ISREG(config->found->st_mode);
  struct stat anchor = known ? *config->found : directory;
  // The configuration a set-up would make: the running user's (root acts
  // as the directory's owner), with a new file's group and permissions in
  // the directory (a set-gid one's group, which may then write it).
  struct stat board = anchor;
  if (!known) {
    board.st_uid = effectiveUser() == 0 ? directory.st_uid : effectiveUser();
    board.st_gid = newFileGroupIn(at);
    board.st_mode = S_IFREG | newFileModeIn(at);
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
  bool became = becomeOwner(anchor.st_uid, anchor.st_gid);
  effectiveUser_.reset();
  bool acting = became && effectiveUser() == anchor.st_uid && getegid() == anchor.st_gid;
  return acting ? FileRefusal::none : FileRefusal::accessDenied;
}

}  // namespace salutron
