// Who may use a board, in words: what a refused lock file tells the user
// who met it, and how to make a user one of the board's users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace salutron {

// The reason and the way out for a lock file `lockPath` the running user
// could not open (`refusal` accessDenied) or that others could open
// (lockOpenToOthers), on the board whose configuration `board` describes;
// `lock` describes the lock file when it is there.
std::string lockRefusalReason(FileRefusal refusal, const HandleInfo& board, const std::optional<HandleInfo>& lock);

// What a call tells when it closes its own lock file to others again:
// the permissions it had, the ones it has now, and why.
std::string lockClosedNote(const std::string& lockPath, std::uint32_t had, std::uint32_t has);

}  // namespace salutron
