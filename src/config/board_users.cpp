/*
 * Puts into words why a board's lock file was refused or closed again, with the commands that mend
 * it. lockRefusalReason chooses the text from the refusal and the two file descriptions, and
 * appends notABoardUser's advice whenever isBoardUser turns the running user down. The helpers
 * above them turn ids into names fit for a command line. The commands are only told, never run:
 * the code returns strings and changes no file.
 */
#include "config/board_users.h"

#include <cerrno>
#include <cstring>

#include "config/mode_bits.h"
#include "textfile/refusals.h"

namespace salutron {
namespace {

// "sysop" of "sysop (uid 4500)", for a command line; `placeholder` when the
// host knows no name.
std::string bareName(const std::string& named, const char* placeholder) {
  // A text that starts with the bare id has no name to cut out. Otherwise the name ends before "
  // (", and a text without that mark is kept whole.
  if (named.rfind("uid ", 0) == 0 || named.rfind("gid ", 0) == 0) return placeholder;
  return named.substr(0, named.find(" ("));
}

bool groupMayWrite(const HandleInfo& board) { return (board.permissions & kGroupWrite) != 0; }

bool isBoardUser(const HandleInfo& board) {
  // Membership counts only while the group may write SALUTRON.CFG: on a 0644 board a member of its
  // group is still no board user, on a 0664 board he is.
  std::uint32_t user = files().runningUser();
  return user == 0 || user == board.ownerId || (groupMayWrite(board) && files().runningUserInGroup(board.groupId));
}

std::string ownerName(const HandleInfo& board) { return bareName(userNameOf(board.ownerId), "OWNER"); }
std::string groupName(const HandleInfo& board) { return bareName(groupNameOf(board.groupId), "GROUP"); }

// "chown sysop:bbs SALUTRON.LCK && chmod 660 SALUTRON.LCK": the lock file as
// the board's owner's call makes it.
std::string lockPutRight(const HandleInfo& board) {
  // The mode follows the configuration's group write bit, the same rule judgeLockFile applies: a
  // 0664 configuration gives 660, a 0644 one gives 600.
  return "chown " + ownerName(board) + ":" + groupName(board) + " SALUTRON.LCK && chmod " +
         (groupMayWrite(board) ? "660" : "600") + " SALUTRON.LCK";
}

// Why the running user is none of the board's users, who they are, and
// how he becomes one. Nobody is ever told to join root's group.
std::string notABoardUser(const HandleInfo& board, const std::optional<HandleInfo>& lock) {
  std::string user = userNameOf(files().runningUser());
  std::string told = user + " is not one of the board's users, who alone may open it: the owner of SALUTRON.CFG, " +
                     userNameOf(board.ownerId);
  // GROUP stays a literal placeholder in the two answers for root's board and root's group, where
  // no usable group exists yet.
  std::string join = "usermod -aG GROUP " + bareName(user, "USER") + " (from his next login)";
  std::string share = " (a group's board: salutron(1), Who can do what)";
  // Root's own board may be written by root alone, so it has no members.
  if (board.ownerId == 0)
    return told + ", alone, as the board is root's; to share it, give it to a user and a group of its own (chown " +
           "OWNER:GROUP SALUTRON.CFG SALUTRON.LCK), then " + join + " and chmod g+w SALUTRON.CFG" + share;
  if (board.groupId == 0)
    return told + ", alone (its group is root's); to make him one, give the board a group of its own (chgrp GROUP " +
           "SALUTRON.CFG SALUTRON.LCK), then " + join + " and chmod g+w SALUTRON.CFG" + share;
  // The first GROUP found is the placeholder, as it stands before the user's name, so a name
  // containing that word is left alone. The text must still hold it here, or replace would throw.
  join.replace(join.find("GROUP"), 5, groupName(board));
  if (!groupMayWrite(board))
    return told + ", alone (its group " + groupNameOf(board.groupId) + " may not write it); to make him one: " + join +
           " and chmod g+w SALUTRON.CFG; the owner's next call then opens SALUTRON.LCK to the group" + share;
  told += ", and the members of its group " + groupNameOf(board.groupId) + "; to make him one: " + join;
  // Both group bits must be set, hence the comparison with the whole mask: a lock file at 0640
  // would still keep a new member out.
  bool openToGroup = lock && lock->groupId == board.groupId && (lock->permissions & kGroupReadWrite) == kGroupReadWrite;
  if (!openToGroup) told += "; the owner's next call then opens SALUTRON.LCK to the group";
  return told + share;
}

}  // namespace

std::string lockRefusalReason(FileRefusal refusal, const HandleInfo& board, const std::optional<HandleInfo>& lock) {
  // Without a description of the lock there is no owner or mode to tell, so even lockOpenToOthers
  // then falls through to the access wording below.
  if (refusal == FileRefusal::lockOpenToOthers && lock) {
    std::string reason = "others than the board's users could open it (owner " + userNameOf(lock->ownerId) +
                         ", group " + groupNameOf(lock->groupId) + ", mode " + modeText(lock->permissions) +
                         ") and so hold every call up: " + lockPutRight(board);
    if (lock->ownerId == board.ownerId) reason += " (the owner's next call does the same)";
    if (!isBoardUser(board)) reason += "; and " + notABoardUser(board, lock);
    return reason;
  }
  std::string reason = std::string(std::strerror(EACCES)) + ": ";
  if (!isBoardUser(board)) return reason + notABoardUser(board, lock);
  std::string user = userNameOf(files().runningUser());
  // The user is one of the board's users by now, so a missing lock file means he could not create
  // it.
  if (!lock)
    return reason + user + " may not make SALUTRON.LCK in the board's directory: a call of its owner's makes it";
  return reason + "SALUTRON.LCK (owner " + userNameOf(lock->ownerId) + ", group " + groupNameOf(lock->groupId) +
         ", mode " + modeText(lock->permissions) + ") does not let " + user +
         ", one of the board's users, open it: the owner's next call puts it right, or " + lockPutRight(board);
}

std::string lockClosedNote(const std::string& lockPath, std::uint32_t had, std::uint32_t has) {
  return "salutron: note: " + lockPath + " could be opened by others than the board's users (mode " + modeText(had) +
         "), any of whom could hold every call up: closed to them again (mode " + modeText(has) +
         "); to let another user call, make him one of the board's users (salutron(1), Who can do what)\n";
}

}  // namespace salutron
