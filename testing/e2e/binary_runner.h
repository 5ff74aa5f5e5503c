// Runs the built salutron binary in a scratch directory, with given bytes on
// standard input, and collects its standard output and exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"

namespace salutron::testing {

// A run's exit status, or 128 + the signal that ended it, compared as that
// number. It keeps what the run wrote, so that an assertion on the status
// that fails shows the run's standard output and error with it.
struct ExitStatus {
  int code = -1;
  std::string out;
  std::string err;
  operator int() const { return code; }  // NOLINT(google-explicit-constructor): used as the number
};
void PrintTo(const ExitStatus& status, std::ostream* os);

struct RunResult {
  std::string out;    // every byte written to standard output
  std::string err;    // and to standard error
  ExitStatus status;  // exit status, or 128 + signal
};

struct RunOptions {
  std::vector<std::string> args;
  std::string input;             // bytes on standard input (a pipe)
  bool closedInput = false;      // standard input is /dev/null instead
  std::string outputPath;        // standard output opened from this path (/dev/full) instead of a pipe
  bool outputClosed = false;     // standard output a pipe nobody reads: its reader has gone
  std::string directory;         // working directory; must exist
  std::string fakeTime;          // e.g. "2026-12-23 13:05:00": the run's clock starts there (FAKETIME "@…")
  std::vector<std::string> env;  // extra NAME=value entries (TZ is UTC unless given)
  long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes (SIGXFSZ left at its default)
  long openFileLimit = -1;       // RLIMIT_NOFILE, as prlimit --nofile sets it
  bool asNobody = false;         // run as user and group 65534
  int uid = -1;                  // else run as this user and group, with these
  int gid = -1;                  //   supplementary groups
  std::vector<int> groups;
  unsigned timeLimit = 0;           // seconds before SIGALRM ends the run (status 142)
  std::vector<int> blockedSignals;  // the run starts with these blocked
  std::vector<int> ignoredSignals;  //   and these ignored
  std::vector<std::string> tracer;  // a program the run goes under, e.g. {"strace", "-o", …}; real clock only
};

RunResult runSalutron(const RunOptions& options);

// The ASAN_OPTIONS setting for a run under a tracer, whose sanitizer's leak
// check cannot run there: the test's own options, leak check off.
std::string leakCheckOff();

// The output with every failure location "at address SSSS:OOOO" written as
// "at address ####:####", for comparing reports byte for byte.
std::string maskAddresses(const std::string& out);

inline constexpr const char* kBanner = "SALUTRON v1.0 - welcome screens for your board's callers\r\n";

// The set-up questions as shown, each with its prompt.
inline const std::string kAskNumber = "Enter the STARTING Number: ? ";
inline const std::string kAskTime = "Enter TIME of last call HH:MM (use 24 hour format): ? ";
inline const std::string kAskPath = "Enter PATH for GREETING.* (ex. C:\\KORVAX\\DISPLAY\\): ? ";

}  // namespace salutron::testing
