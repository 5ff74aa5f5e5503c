// A text file looked at without a channel and without raising anything: what
// a call that opens it would meet there, for the set-up's warnings.
#pragma once

#include <string>

#include "text/text.h"

namespace salutron {

enum class Finding {
  fine,
  badName,        // 64 or 68 when opened
  noDirectory,    // 76: a directory on the way is missing
  missing,        // 53
  notAFile,       // 75: a directory, FIFO, socket or device, or unreadable
  lineFeedLines,  // its first line ends in LF alone: the file reads as one line
};

struct FileLook {
  Finding finding = Finding::fine;
  std::string where;  // the host path, or the name as written when it has none
  std::string reason;
};

FileLook lookAtTextFile(const Text& name);

}  // namespace salutron
