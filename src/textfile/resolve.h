// Finding the host file that a prepared name stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "platform/files.h"

namespace salutron {

struct HostName {
  std::string path;            // "/tmp/board/welcome.bbs", for what is told about it
  bool exists = false;         // false: the directory exists, the file would be made as `path`
  FailureCode failure = 0;     // the walk could not be made; `path` is then as far as it came
  Entry entry;                 // the same file as the operations on it name it (none on a failure)
  bool notADirectory = false;  // 76: `path` is there, but is no directory to go on through
};

// Walks the name one component at a time: a relative `written` name from the
// process's working directory, anything else from the drive's host root
// (with only the prepared name to go by when `written` is empty). Each
// component is the entry spelled exactly as written, else as prepared, else
// one equal to either ignoring case, else the one whose 8.3 form is the
// prepared one; the first in byte order wins a tie. Only the last two need
// the directory read. A missing last component is to be made under its
// prepared spelling. Fails with 68 for a drive without a host root, 76 when a
// directory on the way is missing, 57 when the medium fails.
HostName findOnHost(const std::string& prepared, std::string_view written);

// What a walk that failed with 76 met, for standard error: "PATH: a
// directory on the way does not exist", or that PATH is not a directory.
std::string pathNotFoundDetail(const HostName& host, std::string_view written);

// The same, raising the failure.
HostName resolveOnHost(const std::string& prepared, std::string_view written);

}  // namespace salutron
