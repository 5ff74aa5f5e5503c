/*
 * Opens the lock file beside a configuration and keeps it to the board's users. The judgement
 * compares two descriptions and touches no file; the opening fills both, carries the judgement out
 * through the open handle, and gives that handle out only when nothing was refused.
 */
#include "config/lock_file.h"

namespace salutron {
namespace {

constexpr std::uint32_t kOwnerReadWrite = 0600;
constexpr std::uint32_t kGroupReadWrite = 0060;
constexpr std::uint32_t kGroupAny = 0070;
constexpr std::uint32_t kOthersAny = 0007;
constexpr std::uint32_t kGroupWrite = 0020;

}  // namespace

LockFileVerdict judgeLockFile(const HandleInfo& board, const HandleInfo& lock) {
  bool groupWrites = (board.permissions & kGroupWrite) != 0;
  bool boardGroup = lock.groupId == board.groupId;
  std::uint32_t wanted = kOwnerReadWrite | (groupWrites ? kGroupReadWrite : 0);
  LockFileVerdict verdict;
  // The running user can only take or refuse another's file. Root's at 0660 in the board's group
  // passes beside a configuration of 0664, but not beside 0644, which lacks 0020.
  if (!lock.ownedByCaller) {
    bool boardUser = lock.ownerId == 0 || lock.ownerId == board.ownerId || (groupWrites && boardGroup);
    bool sound = boardUser && (lock.permissions & kOthersAny) == 0 &&
                 ((lock.permissions & kGroupAny) == 0 || (groupWrites && boardGroup));
    if (!sound) verdict.refusal = FileRefusal::accessDenied;
    return verdict;
  }
  // The whole value must match, so 04600 is put right to 0600 as well.
  verdict.putRight = !boardGroup || lock.permissions != wanted;
  verdict.group = board.groupId;
  verdict.permissions = wanted;
  return verdict;
}

FileRefusal openBoardLockFile(const Entry& config, const std::string& lockName, FileHandle& handle, HandleInfo& lock) {
  HandleInfo board;
  FileRefusal refusal = files().openLockFile(config, lockName, handle, board);
  if (refusal != FileRefusal::none) return refusal;
  lock = files().describe(handle);
  LockFileVerdict verdict = judgeLockFile(board, lock);
  refusal = verdict.refusal;
  if (verdict.putRight) {
    // Only what differs is set; an empty optional leaves that part out.
    std::optional<std::uint32_t> group, permissions;
    if (lock.groupId != verdict.group) group = verdict.group;
    if (lock.permissions != verdict.permissions) permissions = verdict.permissions;
    refusal = files().setAccess(handle, group, permissions, lock);
    // A group it could not be given (the running user is no member of it)
    // is left without any permission.
    if (refusal == FileRefusal::none && lock.groupId != verdict.group && (lock.permissions & kGroupAny) != 0)
      refusal = files().setAccess(handle, std::nullopt, kOwnerReadWrite, lock);
  }
  // After a refusal the caller has nothing to close.
  if (refusal != FileRefusal::none) {
    files().close(handle);
    handle = kNoHandle;
  }
  return refusal;
}

}  // namespace salutron
