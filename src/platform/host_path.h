// Pieces of an absolute host path ("/srv/bbs/node1/SALUTRON.CFG").
#pragma once

#include <string>

namespace salutron {

// The directory the last part stands in: "/" for a part at the root.
inline std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The last part: "SALUTRON.CFG".
inline std::string lastPartOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` inside `directory`.
inline std::string joinedPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace salutron
