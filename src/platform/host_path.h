// Pieces of an absolute host path ("/srv/bbs/node1/SALUTRON.CFG").
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The parts between the separators, empty ones left out:
// "/srv//bbs/" gives "srv", "bbs".
inline std::vector<std::string> partsOf(std::string_view path, std::string_view separators = "/") {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// `name` inside `directory`.
inline std::string joinedPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace salutron
