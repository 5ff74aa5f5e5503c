// Finding the host file that a prepared name stands for.
#pragma once

#include <string>
#include <vector>

#include "failure/failure.h"

namespace salutron {

struct HostName {
  std::string path;     // "/tmp/board/welcome.bbs"
  bool exists = false;  // false: the directory exists, the file would be made as `path`
  FailureCode failure = 0;  // the walk could not be made; `path` means nothing then
};

// Walks the prepared name one component at a time from the drive's host
// root. Each component is the entry of exactly that name, else the one whose
// upper-cased name equals it, else the one whose 8.3 form does; the first in
// byte order wins a tie. A missing last component is to be made under its
// prepared spelling. Fails with 68 for a drive without a host root, 76 when
// a directory on the way is missing, 57 when the medium fails.
HostName findOnHost(const std::string& prepared);

// The same, raising the failure.
HostName resolveOnHost(const std::string& prepared);

// The entry that stands for `component` among `names`; "" when none does.
std::string matchEntry(std::vector<std::string> names, const std::string& component);

}  // namespace salutron
