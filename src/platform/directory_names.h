// Directory handles that name each directory by the host path the call
// reached it as ("/" is kRootDirectory): one number per path.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_path.h"

namespace salutron {

class DirectoryNames {
 public:
  DirectoryHandle named(const std::string& path) {
    auto known = std::find(paths_.begin(), paths_.end(), path);
    if (known == paths_.end()) known = paths_.insert(known, path);
    return DirectoryHandle{static_cast<int>(known - paths_.begin())};
  }
  // The host path of an entry; "." is its directory's own.
  std::string pathOf(const Entry& entry) const {
    const std::string& directory = paths_.at(static_cast<std::size_t>(entry.directory.id));
    return entry.name == "." ? directory : joinedPath(directory, entry.name);
  }

 private:
  std::vector<std::string> paths_{"/"};
};

}  // namespace salutron
