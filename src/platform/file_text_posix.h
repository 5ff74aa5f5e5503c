// A small host file read whole: the user database, the mount table.
#pragma once

#include <optional>
#include <string>

namespace salutron {

// The bytes of the file at `path` (read to its end, or to the first error);
// nothing when it cannot be opened.
std::optional<std::string> fileText(const char* path);

}  // namespace salutron
