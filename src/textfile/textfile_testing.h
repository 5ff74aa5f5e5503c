// Helpers for the text-file service's tests: in-memory files installed for
// one test, a scratch directory on the real file system, the failure an
// operation raises, and running a piece of the service in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "platform/files.h"
#include "platform/files_memory.h"
#include "textfile/channels.h"
#include "textfile/textfile.h"

namespace salutron::testing {

// The failure code `operation` raises; 0 when it returns.
template <typename Operation>
FailureCode failureOf(Operation operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

inline bool isOpen(int channel) { return findChannel(channel) != nullptr; }

// Releases whatever a test left open without touching any file.
inline void forgetAllChannels() {
  while (!channelTable().empty()) dropChannel(channelTable().begin()->first);
}

class MemoryFilesTest : public ::testing::Test {
 protected:
  ~MemoryFilesTest() override { forgetAllChannels(); }
  MemoryFiles host;

 private:
  ScopedFiles installed_{host};
};

// A directory of its own under /tmp, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = "/tmp/tfXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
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
  bool exists(const std::string& name) const {
    struct stat status{};
    return lstat(file(name).c_str(), &status) == 0;
  }
  mode_t mode(const std::string& name) const {
    struct stat status{};
    stat(file(name).c_str(), &status);
    return status.st_mode & 07777;
  }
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

inline constexpr int kChildCannotDropPrivileges = 250;
inline constexpr int kChildChannelStillOpen = 251;

// Runs `body` in a forked child and gives its exit status: the code of the
// failure it raised, 0 when it raised none. `prepare` runs first in the
// child (limits, privileges) and returns false when it cannot.
template <typename Prepare, typename Body>
int statusOfChild(Prepare prepare, Body body) {
  pid_t child = fork();
  if (child == 0) {
    if (!prepare()) _exit(kChildCannotDropPrivileges);
    try {
      body();
    } catch (const Failure& failure) {
      _exit(failure.code);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// For a child that should become the unprivileged user "nobody".
inline bool dropPrivileges() { return setgid(65534) == 0 && setuid(65534) == 0; }

}  // namespace salutron::testing
