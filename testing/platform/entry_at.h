// An absolute host path as the operations of files() name it: its
// directories entered one by one from the root, and its last part.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_path.h"

namespace salutron::testing {

inline Entry entryAt(const std::string& path) {
  std::vector<std::string> parts = partsOf(path);
  DirectoryHandle directory = files().root();
  if (parts.empty()) return {directory, "."};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) directory = files().enter({directory, parts[i]});
  return {directory, parts.back()};
}

inline DirectoryHandle directoryAt(const std::string& path) { return files().enter(entryAt(path)); }

}  // namespace salutron::testing
