// Board access for memory files: every board there is the caller's own.
#pragma once

#include "platform/board_access.h"

namespace salutron {

class OwnBoardAccess final : public BoardAccess {
 public:
  FileRefusal actForBoard(const Entry&) override { return FileRefusal::none; }
};

}  // namespace salutron
