#include "testing/e2e/binary_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace salutron::testing {

namespace {

// The build tree may sit in a directory that other users cannot enter (a
// clone in a private temporary directory); a copy in a world-readable place,
// removed when the tests end, lets the unprivileged user run the program.
class CopyForNobody {
 public:
  CopyForNobody() {
    char pattern[] = "/tmp/sbXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    std::filesystem::permissions(directory_, std::filesystem::perms(0755));
    path_ = directory_ + "/salutron";
    std::filesystem::copy_file(SALUTRON_BINARY, path_);
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~CopyForNobody() { std::filesystem::remove_all(directory_); }
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

std::string binaryForNobody() {
  static const CopyForNobody copy;
  return copy.path();
}

}  // namespace

RunResult runSalutron(const RunOptions& options) {
  int inPipe[2];
  int outPipe[2];
  int errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  if (options.outputClosed) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  std::vector<std::string> argv = options.tracer;
  if (!options.fakeTime.empty()) {
    argv.insert(argv.end(), {"faketime", "-f", "@" + options.fakeTime});
  }
  argv.push_back(options.asNobody || options.uid >= 0 ? binaryForNobody() : SALUTRON_BINARY);
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  pid_t pid = fork();
  if (pid == 0) {
    if (options.closedInput) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      dup2(inPipe[0], 0);
    }
    if (!options.outputPath.empty()) {
      dup2(open(options.outputPath.c_str(), O_WRONLY), 1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    close(inPipe[0]);
    close(inPipe[1]);
    if (outPipe[0] >= 0) close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    // No controlling terminal: the run must not find the tester's screen.
    setsid();
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    setenv("TZ", "UTC", 1);
    // faketime would also shift the times stat() reports; the tests set the
    // files' dates themselves and want them read back as they are.
    setenv("NO_FAKE_STAT", "1", 1);
    for (const auto& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    signal(SIGXFSZ, SIG_DFL);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (options.uid >= 0) {
      std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(options.gid) != 0 ||
          setuid(options.uid) != 0)
        _exit(125);
    }
    if (options.timeLimit > 0) alarm(options.timeLimit);  // kept across exec
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Inputs are small; the pipe buffer holds them, so write before reading.
  std::size_t written = 0;
  while (written < options.input.size()) {
    ssize_t n = write(inPipe[1], options.input.data() + written, options.input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(inPipe[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  if (outPipe[0] >= 0) {
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
    close(outPipe[0]);
  }
  // Standard error is a line or two: the pipe holds it while the output is read.
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<std::size_t>(n));
  close(errPipe[0]);
  // A sanitizer's findings are for the reader of the test log.
  if (result.err.find("Sanitizer") != std::string::npos || result.err.find("runtime error") != std::string::npos)
    fprintf(stderr, "%s", result.err.c_str());
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string maskAddresses(const std::string& out) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(out, address, " at address ####:####");
}

}  // namespace salutron::testing
