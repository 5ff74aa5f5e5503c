/*
 * Decides whether a lock file's owner, group and mode suit its board, and corrects the running
 * user's own. judgeLockFile works from two descriptions alone and touches nothing;
 * openBoardLockFile opens the file, describes it through the handle, and applies the verdict to
 * that same handle, so what is judged is what is changed.
 */
#include "config/lock_file.h"

#include "config/mode_bits.h"

namespace salutron {

LockFileVerdict judgeLockFile(const HandleInfo& board, const HandleInfo& lock) {
  bool groupWrites = (board.permissions & kGroupWrite) != 0;
  bool boardGroup = lock.groupId == board.groupId;
  // A 0664 configuration wants 0660, a 0644 one wants 0600.
  std::uint32_t wanted = kOwnerReadWrite | (groupWrites ? kGroupReadWrite : 0);
  LockFileVerdict verdict;
  if (!lock.ownedByCaller) {
    bool boardUser = lock.ownerId == 0 || lock.ownerId == board.ownerId || (groupWrites && boardGroup);
    bool sound = boardUser && (lock.permissions & kOthersAny) == 0 &&
                 ((lock.permissions & kGroupAny) == 0 || (groupWrites && boardGroup));
    if (!sound) verdict.refusal = FileRefusal::lockOpenToOthers;
    return verdict;
  }
  verdict.putRight = !boardGroup || lock.permissions != wanted;
  // Narrower than putRight: a 0600 lock file of the right group on a group board is widened to
  // 0660, yet was never open to others.
  verdict.wasOpenToOthers =
      (lock.permissions & kOthersAny) != 0 || ((lock.permissions & kGroupAny) != 0 && !(groupWrites && boardGroup));
  verdict.group = board.groupId;
  verdict.permissions = wanted;
  return verdict;
}

Result<BoardLockFile> openBoardLockFile(const Entry& config, const std::string& lockName,
                                        const std::optional<HandleInfo>& judged) {
  Result<OpenedLockFile> opened = files().openLockFile(config, lockName);
  if (!opened) return opened.refusal();
  HandleInfo lock = files().describe(opened->handle);
  BoardLockFile file{std::move(opened->handle), lock, std::nullopt};
  LockFileVerdict verdict = judgeLockFile(judged.value_or(opened->board), file.lock);
  if (verdict.refusal != FileRefusal::none) return verdict.refusal;
  if (!verdict.putRight) return file;
  // Kept before setAccess, because file.lock is overwritten with the new state.
  if (verdict.wasOpenToOthers) file.closedFrom = file.lock.permissions;
  std::optional<std::uint32_t> group, permissions;
  if (file.lock.groupId != verdict.group) group = verdict.group;
  if (file.lock.permissions != verdict.permissions) permissions = verdict.permissions;
  Result<HandleInfo> put = files().setAccess(file.handle, group, permissions);
  if (!put) return put.refusal();
  // The group is checked in what setAccess returned, not assumed from the request.
  file.lock = *put;
  // A group it could not be given (the running user is no member of it)
  // is left without any permission.
  if (file.lock.groupId != verdict.group && (file.lock.permissions & kGroupAny) != 0) {
    put = files().setAccess(file.handle, std::nullopt, kOwnerReadWrite);
    if (!put) return put.refusal();
    file.lock = *put;
  }
  return file;
}

}  // namespace salutron
