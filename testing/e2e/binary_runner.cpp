#include "testing/e2e/binary_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace salutron::testing {

namespace {

// The build tree may sit in a directory that other users cannot enter (a
// clone in a private temporary directory); a copy of the program and of
// the fake clock's library in a world-readable place, removed when the
// tests end, lets another user run the program, on the faked clock too.
class CopyForOthers {
 public:
  CopyForOthers() {
    char pattern[] = "/tmp/sbXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    std::filesystem::permissions(directory_, std::filesystem::perms(0755));
    binary_ = copied(SALUTRON_BINARY, "salutron");
    fakeClock_ = copied(SALUTRON_FAKE_CLOCK, std::filesystem::path(SALUTRON_FAKE_CLOCK).filename());
  }
  ~CopyForOthers() { std::filesystem::remove_all(directory_); }
  CopyForOthers(const CopyForOthers&) = delete;
  CopyForOthers& operator=(const CopyForOthers&) = delete;
  const std::string& binary() const { return binary_; }
  const std::string& fakeClock() const { return fakeClock_; }

 private:
  std::string copied(const std::string& from, const std::string& name) const {
    std::string to = directory_ + "/" + name;
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::perms(0755));
    return to;
  }
  std::string directory_;
  std::string binary_;
  std::string fakeClock_;
};

const CopyForOthers& copyForOthers() {
  static const CopyForOthers copy;
  return copy;
}

// The program to start: a name without a slash is looked up on PATH, here in
// the parent, so that the child needs only execve.
std::string programPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// The run's environment: this process's, with TZ and NO_FAKE_STAT set, the
// fake clock's entries when the run has one, and the options' entries on
// top (a later entry replaces an earlier one).
std::vector<std::string> environmentFor(const RunOptions& options, const std::string& fakeClock) {
  std::vector<std::string> entries;
  auto put = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=')) + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    entries.push_back(entry);
  };
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  put("TZ=UTC");
  // The fake clock would also shift the times stat() reports; the tests set
  // the files' dates themselves and want them read back as they are.
  put("NO_FAKE_STAT=1");
  if (!options.fakeTime.empty()) {
    // The clock is faked by a library preloaded into the run itself, which
    // FAKETIME starts at the moment given: no program runs in between, so
    // nothing of a killed run's (a semaphore or shared memory named after a
    // pid) is left behind for a later run to trip on.
    put("FAKETIME=@" + options.fakeTime);
    const char* preloaded = std::getenv("LD_PRELOAD");
    put("LD_PRELOAD=" + fakeClock + (preloaded != nullptr && *preloaded != '\0' ? std::string(":") + preloaded : ""));
  }
  for (const auto& entry : options.env) put(entry);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult runSalutron(const RunOptions& options) {
  // The tracer would inherit the preload and run on the faked clock itself.
  if (!options.fakeTime.empty() && !options.tracer.empty())
    throw std::invalid_argument("a run under a tracer keeps the real clock");
  // Tests run nodes from several threads at once. Every descriptor is made
  // close-on-exec, so that no other node's child holds this run's pipes; and
  // all that allocates is done before the fork, since another thread may
  // hold a lock (the allocator's, the environment's) that the child would
  // then wait for forever: the child makes only async-signal-safe calls.
  int inPipe[2];
  int outPipe[2];
  int errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  if (options.outputClosed) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int outputFile = options.outputPath.empty() ? -1 : open(options.outputPath.c_str(), O_WRONLY | O_CLOEXEC);
  bool otherUser = options.asNobody || options.uid >= 0;
  std::vector<std::string> argv = options.tracer;
  argv.push_back(otherUser ? copyForOthers().binary() : SALUTRON_BINARY);
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  argv[0] = programPath(argv[0]);
  std::vector<char*> rawArgv = pointersTo(argv);
  std::vector<std::string> environment =
      environmentFor(options, otherUser ? copyForOthers().fakeClock() : SALUTRON_FAKE_CLOCK);
  std::vector<char*> rawEnvironment = pointersTo(environment);
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  struct rlimit limit {
    static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)
  };
  struct rlimit openFiles {
    static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)
  };
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;

  pid_t pid = fork();
  if (pid == 0) {
    dup2(options.closedInput ? null : inPipe[0], 0);
    dup2(outputFile >= 0 ? outputFile : outPipe[1], 1);
    dup2(errPipe[1], 2);
    // No controlling terminal: the run must not find the tester's screen.
    setsid();
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    sigaction(SIGXFSZ, &defaultAction, nullptr);
    if (options.fileSizeLimit >= 0) setrlimit(RLIMIT_FSIZE, &limit);
    if (options.openFileLimit >= 0) setrlimit(RLIMIT_NOFILE, &openFiles);
    if (options.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (options.uid >= 0 &&
        (setgroups(groups.size(), groups.data()) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0))
      _exit(125);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int number : options.blockedSignals) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);  // kept across exec, as are ignored signals
    for (int number : options.ignoredSignals) signal(number, SIG_IGN);
    if (options.timeLimit > 0) alarm(options.timeLimit);  // kept across exec
    execve(rawArgv[0], rawArgv.data(), rawEnvironment.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  if (outputFile >= 0) close(outputFile);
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
  result.status = {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), result.out, result.err};
  return result;
}

void PrintTo(const ExitStatus& status, std::ostream* os) {
  *os << status.code << "\n  standard output: " << ::testing::PrintToString(status.out)
      << "\n  standard error: " << ::testing::PrintToString(status.err);
}

std::string leakCheckOff() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "detect_leaks=0";
}

std::string maskAddresses(const std::string& out) {
  static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(out, address, " at address ####:####");
}

}  // namespace salutron::testing
