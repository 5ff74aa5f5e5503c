// Runs the built salutron binary in a scratch directory, with given bytes on
// standard input, and collects its standard output and exit status.
#pragma once

#include <string>
#include <vector>

namespace salutron::testing {

struct RunResult {
  std::string out;  // every byte written to standard output
  int status = -1;  // exit status, or 128 + signal
};

struct RunOptions {
  std::vector<std::string> args;
  std::string input;                // bytes on standard input (a pipe)
  bool closedInput = false;         // standard input is /dev/null instead
  std::string directory;            // working directory; must exist
  std::string fakeTime;             // e.g. "2026-12-23 13:05:00": runs under faketime
  std::vector<std::string> env;     // extra NAME=value entries (TZ is UTC unless given)
  long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes (SIGXFSZ left at its default)
  bool asNobody = false;            // run as user and group 65534
  int uid = -1;                     // else run as this user and group, with these
  int gid = -1;                     //   supplementary groups
  std::vector<int> groups;
  unsigned timeLimit = 0;           // seconds before SIGALRM ends the run (status 142)
};

RunResult runSalutron(const RunOptions& options);

// The output with every failure location "at address SSSS:OOOO" written as
// "at address ####:####", for comparing reports byte for byte.
std::string maskAddresses(const std::string& out);

inline constexpr const char* kBanner = "SALUTRON v1.0 - welcome screens for your board's callers\r\n";

// A fresh empty directory under the system's temporary directory, named in
// the eight-and-three form so that names typed with it resolve without ties;
// removed with everything in it when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every entry of the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

}  // namespace salutron::testing
