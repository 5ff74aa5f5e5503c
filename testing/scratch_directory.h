// A directory of its own under /tmp, for tests on the real file system. Its
// name is in the eight-and-three form ("/tmp/saAb12Cd"), so that names typed
// with it resolve without ties, and anyone may enter it; it is removed with
// everything in it when the object goes away.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace salutron::testing {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = "/tmp/saXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    chmod(path_.c_str(), 0755);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    chmod(file(name).c_str(), mode);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // True for a link too, wherever it points.
  bool exists(const std::string& name) const {
    struct stat status {};
    return lstat(file(name).c_str(), &status) == 0;
  }
  mode_t mode(const std::string& name) const {
    struct stat status {};
    stat(file(name).c_str(), &status);
    return status.st_mode & 07777;
  }
  // Every entry of the directory, sorted.
  std::vector<std::string> list() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace salutron::testing
