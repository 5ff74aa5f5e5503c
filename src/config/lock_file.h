// Who may open the board's lock file: the board's users alone, so that
// nobody else can hold the board up by locking it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace salutron {

// What a lock file found as `lock`, on a board whose configuration is
// `board` (or would be, before the first set-up), calls for.
struct LockFileVerdict {
  FileRefusal refusal = FileRefusal::none;  // lockOpenToOthers: another's lock file others could open
  bool putRight = false;                    // the running user's own, given `group` and `permissions`
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
  bool wasOpenToOthers = false;  // the running user's own let others than the board's users open it
};

// Permission for its owner and, when the configuration is group-writable,
// for the configuration's group; none for others. Owned by root, by the
// configuration's owner or, on a group board, by the board's group: anyone
// else's is refused, and so is one that others, or a group that may not
// write the configuration, could open. The running user's own is put right
// instead of refused.
LockFileVerdict judgeLockFile(const HandleInfo& board, const HandleInfo& lock);

// The board's lock file, open, as it is once put right.
struct BoardLockFile {
  FileHandle handle;
  HandleInfo lock;
  // The permissions the running user's own lock file had when it let others
  // open it and was closed to them.
  std::optional<std::uint32_t> closedFrom;
};

// Opens `lockName` beside the configuration `config` leads to (made when
// missing) and sees that only the board's users can open it: those of
// `board`, the configuration as the call judged it, when given.
Result<BoardLockFile> openBoardLockFile(const Entry& config, const std::string& lockName,
                                        const std::optional<HandleInfo>& board = std::nullopt);

}  // namespace salutron
