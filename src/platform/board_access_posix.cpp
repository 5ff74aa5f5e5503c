// What a call finds its board to be, and root acting as the board's owner.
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

Result<BoardDescription> PosixFiles::describeBoard(const Entry& entry) {
  Result<Reached> config = reach(entry);
  if (!config) return config.refusal();
  int at = config->directory.as<PosixDirectory>().fd.get();
  struct stat directory {};
  if (fstat(at, &directory) != 0) return refusalOf(errno);
  BoardDescription board;
  board.directory = infoOf(directory);
  if (config->name != "." && config->found && S_ISREG(config->found->st_mode)) board.config = infoOf(*config->found);
  board.caller = static_cast<std::uint32_t>(effectiveUser());
  // The caller's groups matter only to the configuration a first set-up
  // would make: a new file's group is the caller's own, or a set-gid
  // directory's whoever makes it.
  if (board.config) return board;
  board.callerGroups = {static_cast<std::uint32_t>(getegid())};
  if ((directory.st_mode & S_ISGID) == 0) return board;
  std::vector<gid_t> groups = supplementaryGroups();
  board.callerGroups.insert(board.callerGroups.end(), groups.begin(), groups.end());
  return board;
}

FileRefusal PosixFiles::actAs(std::uint32_t user, std::uint32_t group) {
  auto uid = static_cast<uid_t>(user);
  auto gid = static_cast<gid_t>(group);
  bool became = becomeOwner(uid, gid);
  effectiveUser_.reset();
  bool acting = became && effectiveUser() == uid && getegid() == gid;
  return acting ? FileRefusal::none : FileRefusal::accessDenied;
}

}  // namespace salutron
