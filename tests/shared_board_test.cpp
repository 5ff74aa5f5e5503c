// One board directory used by many runs at once, by several users, and by
// runs that are killed, limited or handed things that are not files.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string report(const std::string& message) {
  return "\r\n" + message + " in module SALUTRON at address ####:####\r\n";
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

Owner ownerOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// "12th\r\n" -> 12
long numberOf(const std::string& shown) { return std::stol(shown); }

// The replacement files a board directory holds.
int replacementsIn(const ScratchDirectory& dir) {
  int count = 0;
  for (const auto& name : dir.list()) count += name.rfind(".SALUTRON", 0) == 0;
  return count;
}

// A board whose templates in Dk\ show "k <number>", for k = 0..tags-1.
void makeTaggedBoard(const ScratchDirectory& dir, int tags) {
  dir.write("SALUTRON.CFG", "0\r\n00:00\r\nD0\\\r\n");
  for (int k = 0; k < tags; ++k) {
    std::string sub = std::string("D") + std::to_string(k);
    mkdir(dir.file(sub).c_str(), 0755);
    dir.write(sub + "/SALUTRON.bbs", std::to_string(k) + " @NUMBER@\r\n");
    dir.write(sub + "/SALUTRON.ans", "\r\n");
  }
}

RunResult callIn(const ScratchDirectory& dir, const std::string& first, const std::string& second) {
  return runSalutron({.args = {first, second}, .closedInput = true, .directory = dir.path(), .timeLimit = 60});
}

// Eight nodes calling 200 times each, node n into Nn.BBS; `seen` is told
// after every call.
std::vector<std::thread> startNodes(const ScratchDirectory& dir,
                                    std::function<void(int node, const std::string& out)> seen) {
  std::vector<std::thread> nodes;
  for (int node = 0; node < 8; ++node)
    nodes.emplace_back([&dir, seen, node] {
      std::string out = std::string("N") + std::to_string(node) + ".BBS";
      std::string colour = std::string("N") + std::to_string(node) + ".ANS";
      for (int run = 0; run < 200; ++run) {
        RunResult result = callIn(dir, out, colour);
        ASSERT_EQ(result.status, 0) << result.out;
        seen(node, out);
      }
    });
  return nodes;
}

TEST(SharedBoardTest, EightNodesTimesTwoHundredGetOneToSixteenHundred) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  std::vector<std::vector<long>> shown(8);
  std::vector<std::thread> nodes = startNodes(
      dir, [&](int node, const std::string& out) { shown[node].push_back(numberOf(dir.read(out).substr(2))); });
  for (auto& node : nodes) node.join();
  std::vector<long> all;
  for (const auto& numbers : shown) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  std::vector<long> expected(1600);
  for (long n = 1; n <= 1600; ++n) expected[n - 1] = n;
  EXPECT_EQ(all, expected);
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 6), "1600\r\n");
  EXPECT_EQ(replacementsIn(dir), 0);
}

// Set-ups mixed into the nodes' runs. Set-up k stores the number 100000 k
// and the template directory Dk\, whose template shows k, so every output
// tells whose configuration it counted on. Runs take turns, so the numbers
// shown under each k are exactly 100000 k + 1 ... 100000 k + (runs under k):
// none twice, none missing. A set-up that a run overwrote with older
// settings shows itself too: the sysop, the only one to set up, calls
// right after each set-up and must see its k.
TEST(SharedBoardTest, SetUpsAmongTheNodesAreAllKeptAndEveryNumberComesOnce) {
  constexpr int kSetUps = 20;
  ScratchDirectory dir;
  makeTaggedBoard(dir, kSetUps + 1);
  std::vector<std::vector<std::pair<int, long>>> shown(9);
  auto record = [&](int who, const std::string& out) {
    std::string text = dir.read(out);
    std::size_t blank = text.find(' ');
    shown[who].emplace_back(std::stoi(text.substr(0, blank)), numberOf(text.substr(blank + 1)));
  };
  std::vector<std::thread> nodes = startNodes(dir, record);
  for (int k = 1; k <= kSetUps; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RunResult setUp = runSalutron({.args = {"/INIT"},
                                   .input = std::to_string(k * 100000) + "\r\n00:00\r\nD" + std::to_string(k) + "\r\n",
                                   .directory = dir.path(),
                                   .timeLimit = 60});
    ASSERT_EQ(setUp.status, 0) << setUp.out;
    ASSERT_EQ(callIn(dir, "SYSOP.BBS", "SYSOP.ANS").status, 0);
    record(8, "SYSOP.BBS");
    EXPECT_EQ(shown[8].back().first, k) << "set-up " << k << " was lost";
  }
  for (auto& node : nodes) node.join();
  std::map<int, std::vector<long>> byTag;
  std::size_t runs = 0;
  for (const auto& list : shown)
    for (auto [tag, number] : list) {
      byTag[tag].push_back(number);
      ++runs;
    }
  EXPECT_EQ(runs, 1600u + kSetUps);
  for (auto& [tag, numbers] : byTag) {
    std::sort(numbers.begin(), numbers.end());
    std::vector<long> expected(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) expected[i] = tag * 100000L + 1 + static_cast<long>(i);
    EXPECT_EQ(numbers, expected) << "under set-up " << tag;
  }
  EXPECT_EQ(replacementsIn(dir), 0);
}

// A holder of a lock that does nothing: a process of another user, stopped.
// A read lock needs only read access, a write lock write access.
class StoppedHolder {
 public:
  StoppedHolder(const std::string& file, uid_t uid, gid_t gid, short type) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // A session of its own: a stopped process in a group that becomes
      // orphaned (the shell that started the tests going away) is sent
      // SIGHUP and SIGCONT, which would end it and give the lock back.
      setsid();
      if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(1);
      int fd = open(file.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock whole {};
      whole.l_type = type;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_OFD_SETLK, &whole) != 0) _exit(2);
      if (write(ready[1], "x", 1) != 1) _exit(3);
      raise(SIGSTOP);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    locked_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    int status = 0;
    if (locked_) waitpid(pid_, &status, WUNTRACED);  // stopped, still holding it
  }
  ~StoppedHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// Anyone who may read the board may lock what he can read; the board's lock
// is on a file only its users can open, so such a reader holds up nobody.
TEST(SharedBoardTest, ReaderOfTheBoardCannotHoldItUp) {
  ScratchDirectory dir;
  chmod(dir.path().c_str(), 0755);
  makeTaggedBoard(dir, 1);
  chmod(dir.file("SALUTRON.CFG").c_str(), 0644);
  ASSERT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);  // the lock file is made
  StoppedHolder onConfig(dir.file("SALUTRON.CFG"), 65534, 65534, F_RDLCK);
  StoppedHolder onLock(dir.file("SALUTRON.LCK"), 65534, 65534, F_RDLCK);
  ASSERT_TRUE(onConfig.locked());
  EXPECT_FALSE(onLock.locked());
  auto start = Clock::now();
  EXPECT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_EQ(dir.read("A.BBS"), "0 2nd\r\n");
}

// A board user can hold the board up, as he could by breaking its file; the
// wait is bounded.
TEST(SharedBoardTest, LockKeptByAStoppedBoardUserFailsAfterThirtySeconds) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  chown(dir.path().c_str(), 0, 4300);
  chmod(dir.path().c_str(), 01775);                     // the group's, sticky
  chown(dir.file("SALUTRON.CFG").c_str(), 4302, 4300);  // the sysop's, shared with the group
  chmod(dir.file("SALUTRON.CFG").c_str(), 0664);
  ASSERT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
  EXPECT_EQ(ownerOf(dir.file("SALUTRON.LCK")).gid, 4300u);
  EXPECT_EQ(ownerOf(dir.file("SALUTRON.LCK")).mode, 0660u);
  const std::string old = dir.read("SALUTRON.CFG");
  {
    StoppedHolder holder(dir.file("SALUTRON.LCK"), 4301, 4300, F_WRLCK);
    ASSERT_TRUE(holder.locked());
    auto start = Clock::now();
    RunResult run = callIn(dir, "B.BBS", "B.ANS");
    double waited = secondsSince(start);
    EXPECT_EQ(run.status, 70);
    EXPECT_NE(maskAddresses(run.out).find(report("Permission denied")), std::string::npos) << run.out;
    EXPECT_GE(waited, 29.5);
    EXPECT_LT(waited, 40.0);
    EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
    EXPECT_FALSE(dir.exists("B.BBS"));
  }
  EXPECT_EQ(callIn(dir, "B.BBS", "B.ANS").status, 0);  // gone with its holder
  EXPECT_EQ(dir.read("B.BBS"), "0 2nd\r\n");
}

// The wait for the lock is bounded whatever the run inherits: SIGALRM
// blocked or ignored, or a timer already running.
TEST(SharedBoardTest, TheThirtySecondBoundHoldsWhateverTheRunInherits) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  ASSERT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
  auto holder = std::make_unique<StoppedHolder>(dir.file("SALUTRON.LCK"), 0, 0, F_WRLCK);
  ASSERT_TRUE(holder->locked());
  const struct {
    const char* what;
    RunOptions options;
  } cases[] = {
      {"blocked", {.blockedSignals = {SIGALRM}}},
      {"ignored", {.ignoredSignals = {SIGALRM}}},
      {"a timer running", {.timeLimit = 100}},
  };
  std::vector<std::thread> runs;
  std::vector<RunResult> results(std::size(cases));
  std::vector<double> waited(std::size(cases));
  std::atomic<int> ended = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    runs.emplace_back([&, i] {
      RunOptions options = cases[i].options;
      options.args = {"B.BBS", "B.ANS"};
      options.closedInput = true;
      options.directory = dir.path();
      auto start = Clock::now();
      results[i] = runSalutron(options);
      waited[i] = secondsSince(start);
      ++ended;
    });
  // A run that would wait on without end gets the lock at 45 seconds, when
  // its holder goes, and so fails the test rather than hanging it.
  auto start = Clock::now();
  while (ended < static_cast<int>(std::size(cases)) && secondsSince(start) < 45.0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  holder.reset();
  for (auto& run : runs) run.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(results[i].status, 70) << results[i].err;
    EXPECT_GE(waited[i], 29.5);
    EXPECT_LT(waited[i], 40.0);
  }
  EXPECT_FALSE(dir.exists("B.BBS"));
}

// The thirty seconds are the whole wait before the counter moves: what
// finding the board took before the lock (a slow file server; here the
// first look at who runs the call, which comes between the look-up of the
// configuration and the lock file's, made to take 12 s) leaves the lock
// only the rest. Left out of the cross presets: under qemu-user the tracer
// sees the emulator's own start-up first.
TEST(SharedBoardTest, TimeSpentFindingTheBoardCountsInTheThirtySeconds) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  ASSERT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
  StoppedHolder holder(dir.file("SALUTRON.LCK"), 0, 0, F_WRLCK);
  ASSERT_TRUE(holder.locked());
  auto start = Clock::now();
  RunResult run = runSalutron({.args = {"B.BBS", "B.ANS"},
                               .closedInput = true,
                               .directory = dir.path(),
                               .env = {leakCheckOff()},
                               .timeLimit = 90,
                               .tracer = {"strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=geteuid", "-e",
                                          "inject=geteuid:delay_exit=12000000:when=1"}});
  double waited = secondsSince(start);
  EXPECT_EQ(run.status, 70) << run.out;
  EXPECT_GE(waited, 29.5);
  EXPECT_LT(waited, 36.0);
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "1\r\n");
}

// Starts a call in `dir` making `bbs` and `ans`, in a session of its own,
// with no input and its standard output written to `output`.
pid_t startRun(const ScratchDirectory& dir, const char* bbs = "A.BBS", const char* ans = "A.ANS",
               const std::string& output = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    setsid();
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(SALUTRON_BINARY, SALUTRON_BINARY, bbs, ans, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(SharedBoardTest, SignalsAtRandomMomentsLeaveAWholeConfigurationAndNoNewFileToPileUp) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  std::mt19937 random(12);
  std::uniform_int_distribution<int> delay(0, 4000);  // microseconds; a run takes a few ms
  const int signals[] = {SIGTERM, SIGHUP, SIGKILL};
  long number = 0;
  int leftBefore = 0;
  std::map<int, int> ended;  // signal -> runs it ended before they finished
  for (int trial = 0; trial < 600; ++trial) {
    int sig = signals[trial % 3];
    pid_t pid = startRun(dir);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig)) ++ended[sig];
    std::string config = dir.read("SALUTRON.CFG");
    std::size_t end = config.find("\r\n");
    ASSERT_NE(end, std::string::npos) << config;
    long now = std::stol(config.substr(0, end));
    ASSERT_TRUE(now == number || now == number + 1) << number << " then " << config;
    ASSERT_EQ(config.substr(end), "\r\n" + config.substr(end + 2, 5) + "\r\nD0\\\r\n") << config;
    number = now;
    // SIGTERM and SIGHUP leave none of their own; one that SIGKILL left stays
    // until the next run that commits removes it with its own.
    int left = replacementsIn(dir);
    bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (finished) {
      ASSERT_EQ(left, 0);
    } else {
      ASSERT_LE(left, leftBefore + (sig == SIGKILL ? 1 : 0)) << "signal " << sig;
    }
    leftBefore = left;
  }
  // The moments were spread well enough to catch runs in the middle.
  EXPECT_GT(ended[SIGTERM], 20);
  EXPECT_GT(ended[SIGKILL], 20);
  EXPECT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
  EXPECT_EQ(replacementsIn(dir), 0);
}

// Another user of the board directory who guesses the name a call picks for
// its new configuration, and plants a second name of some other file there
// first (here a preload plants it just before the call makes its file):
// the call never opens what it finds under its name, but makes its new file
// under another, and the planted file keeps its bytes, its bits and its name
// of its own.
TEST(SharedBoardTest, AFilePlantedUnderTheCallsOwnNewNameIsNeverOpened) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  dir.write("VICTIM", "not the board's\r\n", 0640);
  RunResult run =
      runSalutron({.args = {"B.BBS", "B.ANS"},
                   .closedInput = true,
                   .directory = dir.path(),
                   .env = {"LD_PRELOAD=" SALUTRON_PLANTING_PRELOAD, "SALUTRON_PLANT_PREFIX=.SALUTRON.CFG.",
                           "SALUTRON_PLANT_LINK=" + dir.file("VICTIM"), "SALUTRON_PLANT_LOG=" + dir.file("planted")},
                   .timeLimit = 60});
  ASSERT_EQ(run.status, 0);
  const std::string planted = dir.read("planted");
  ASSERT_EQ(planted.rfind(".SALUTRON.CFG.", 0), 0u) << planted;
  ASSERT_EQ(planted.substr(planted.size() - 5), ".new\n") << planted;
  EXPECT_EQ(dir.read("VICTIM"), "not the board's\r\n");
  EXPECT_EQ(dir.mode("VICTIM"), 0640u);
  struct stat victim {};
  struct stat config {};
  ASSERT_EQ(stat(dir.file("VICTIM").c_str(), &victim), 0);
  ASSERT_EQ(stat(dir.file("SALUTRON.CFG").c_str(), &config), 0);
  EXPECT_NE(victim.st_ino, config.st_ino);
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "1\r\n");
  EXPECT_EQ(dir.read("B.BBS"), "0 1st\r\n");
}

// A signal that comes while the new configuration is being dated, synced,
// given its bits and renamed in (put there by strace at each of these steps)
// waits until the file is in place: the call's number is kept, the run then ends by the
// signal before any output is written, and no new file is left behind. Left
// out of the cross presets: under qemu-user the tracer sees the emulator's
// own system calls.
TEST(SharedBoardTest, ASignalDuringTheCommitWaitsForItAndLeavesNoNewFile) {
  const struct {
    const char* call;  // of the commit's system calls, the first one made
    int signal;
  } cases[] = {{"utimensat", SIGHUP},
               {"fsync", SIGTERM},
               {"fchmod", SIGUSR1},
               {"/^renameat2?$", SIGTERM},
               {"fsync", SIGRTMIN + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + strsignal(c.signal));
    ScratchDirectory dir;
    makeTaggedBoard(dir, 1);
    std::string inject = std::string("inject=") + c.call + ":signal=" + std::to_string(c.signal) + ":when=1";
    RunResult run = runSalutron({.args = {"B.BBS", "B.ANS"},
                                 .closedInput = true,
                                 .directory = dir.path(),
                                 .env = {leakCheckOff()},
                                 .timeLimit = 60,
                                 .tracer = {"strace", "-qq", "-f", "-o", "/dev/null", "-e", inject}});
    EXPECT_EQ(run.status, 128 + c.signal) << run.out;
    EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "1\r\n");
    EXPECT_EQ(replacementsIn(dir), 0);
    EXPECT_FALSE(dir.exists("B.BBS"));
  }
}

// SIGINT (Ctrl-C), and every signal that would end the call, cuts a wait
// for the lock short with the signal's status: nothing counted, nothing
// left, and what the call printed before the wait is in its log.
TEST(SharedBoardTest, ASignalEndsTheLockWaitWithTheBannerWritten) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDirectory dir;
    makeTaggedBoard(dir, 1);
    ASSERT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
    const std::string old = dir.read("SALUTRON.CFG");
    StoppedHolder holder(dir.file("SALUTRON.LCK"), 0, 0, F_WRLCK);
    ASSERT_TRUE(holder.locked());
    pid_t pid = startRun(dir, "B.BBS", "B.ANS", dir.file("log"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(pid, number);
    auto signalled = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && secondsSince(signalled) < 10.0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (secondsSince(signalled) >= 10.0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_LT(secondsSince(signalled), 5.0);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == number) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + number))
        << status;
    EXPECT_EQ(dir.read("log"), kBanner);
    EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
    EXPECT_FALSE(dir.exists("B.BBS"));
    EXPECT_EQ(replacementsIn(dir), 0);
  }
}

// Two users of the board's group, each running nodes; the sysop (the first)
// made the configuration group-writable.
TEST(SharedBoardTest, GroupSharedBoardKeepsItsOwnerGroupAndBits) {
  constexpr int kBoardGroup = 4242;
  ScratchDirectory dir;
  chown(dir.path().c_str(), 0, kBoardGroup);
  chmod(dir.path().c_str(), 01775);  // the group's, sticky
  makeTaggedBoard(dir, 1);
  chown(dir.file("SALUTRON.CFG").c_str(), 65533, kBoardGroup);
  chmod(dir.file("SALUTRON.CFG").c_str(), 0664);
  auto runAs = [&](int uid, std::vector<std::string> args, std::string input = {}) {
    bool closed = input.empty();
    return runSalutron({.args = std::move(args),
                        .input = std::move(input),
                        .closedInput = closed,
                        .directory = dir.path(),
                        .uid = uid,
                        .gid = uid,
                        .groups = {kBoardGroup},
                        .timeLimit = 60});
  };
  struct Step {
    int uid;
    bool setUp;
  };
  const Step steps[] = {{65534, false}, {65533, false}, {65534, true}, {65533, false}, {65534, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.uid) + (step.setUp ? " /INIT" : ""));
    RunResult run = step.setUp ? runAs(step.uid, {"/INIT"}, "5\r\n00:00\r\nD0\r\n")
                               : runAs(step.uid, {std::string("O") + std::to_string(step.uid) + ".BBS",
                                                  std::string("O") + std::to_string(step.uid) + ".ANS"});
    if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the binary cannot be run as another user here";
    ASSERT_EQ(run.status, 0) << run.out;
    Owner owner = ownerOf(dir.file("SALUTRON.CFG"));
    EXPECT_EQ(owner.uid, 65533u);
    EXPECT_EQ(owner.gid, static_cast<gid_t>(kBoardGroup));
    EXPECT_EQ(owner.mode, 0664u);
    EXPECT_EQ(replacementsIn(dir), 0);
  }
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "7\r\n");  // set to 5, then two calls
}

TEST(SharedBoardTest, FileSizeLimitFailsTheWriteInsteadOfKillingTheRun) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  const std::string old = dir.read("SALUTRON.CFG");
  // Too small for the new configuration: nothing changes.
  RunResult tight = runSalutron(
      {.args = {"A.BBS", "A.ANS"}, .closedInput = true, .directory = dir.path(), .fileSizeLimit = 8, .timeLimit = 20});
  EXPECT_EQ(tight.status, 61);
  EXPECT_NE(maskAddresses(tight.out).find(report("Disk full")), std::string::npos) << tight.out;
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  EXPECT_EQ(replacementsIn(dir), 0);
  // Room for the configuration but not for the screen.
  dir.write("D0/SALUTRON.bbs", std::string(5000, 'x') + "\r\n");
  RunResult output = runSalutron({.args = {"A.BBS", "A.ANS"},
                                  .closedInput = true,
                                  .directory = dir.path(),
                                  .fileSizeLimit = 1000,
                                  .timeLimit = 20});
  EXPECT_EQ(output.status, 61);
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "1\r\n");
  EXPECT_EQ(dir.read("A.BBS").size(), 1000u);
}

struct NotAFileCase {
  const char* name;
  const char* path;    // in the board
  const char* target;  // a link to this, or a FIFO when empty
};

TEST(SharedBoardTest, ConfigurationOrTemplateThatIsNoFileFailsAtOnce) {
  const NotAFileCase cases[] = {
      {"ConfigurationFifo", "SALUTRON.CFG", ""},
      {"ConfigurationZero", "SALUTRON.CFG", "/dev/zero"},
      {"TemplateFifo", "D0/SALUTRON.bbs", ""},
      {"TemplateZero", "D0/SALUTRON.bbs", "/dev/zero"},
      {"TemplateRandom", "D0/SALUTRON.ans", "/dev/urandom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    makeTaggedBoard(dir, 1);
    std::remove(dir.file(c.path).c_str());
    if (*c.target == '\0')
      ASSERT_EQ(mkfifo(dir.file(c.path).c_str(), 0666), 0);
    else
      ASSERT_EQ(symlink(c.target, dir.file(c.path).c_str()), 0);
    auto start = Clock::now();
    RunResult run =
        runSalutron({.args = {"A.BBS", "A.ANS"}, .closedInput = true, .directory = dir.path(), .timeLimit = 10});
    EXPECT_EQ(run.status, 75) << run.out;
    EXPECT_NE(maskAddresses(run.out).find(report("Path/File access error")), std::string::npos);
    EXPECT_LT(secondsSince(start), 5.0);
  }
}

// An output that nothing reads would hold the call for ever: it is refused
// at once. The devices the program writes to stay outputs.
TEST(SharedBoardTest, OutputThatIsAFifoFailsAtOnceAndDevicesStayOutputs) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  ASSERT_EQ(mkfifo(dir.file("A.BBS").c_str(), 0666), 0);
  auto start = Clock::now();
  RunResult run = callIn(dir, "A.BBS", "A.ANS");
  EXPECT_EQ(run.status, 75) << run.out;
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_EQ(callIn(dir, "/dev/null", "SCRN:").status, 0);
  EXPECT_EQ(callIn(dir, "CONS:", "\\DEV\\NULL").status, 0);
}

TEST(SharedBoardTest, OutputOntoTheConfigurationIsRefusedAndTheCountKept) {
  ScratchDirectory dir;
  makeTaggedBoard(dir, 1);
  link(dir.file("SALUTRON.CFG").c_str(), dir.file("HARD.LNK").c_str());
  const std::string old = dir.read("SALUTRON.CFG");
  for (auto [first, second] : {std::pair{"SALUTRON.CFG", "A.ANS"}, {"A.BBS", "salutron.cfg"}, {"HARD.LNK", "A.ANS"}}) {
    SCOPED_TRACE(first + std::string(" ") + second);
    RunResult run = callIn(dir, first, second);
    EXPECT_EQ(run.status, 55);
    EXPECT_NE(maskAddresses(run.out).find(report("File already open")), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  }
  EXPECT_EQ(callIn(dir, "A.BBS", "A.ANS").status, 0);
}

}  // namespace
}  // namespace salutron::testing
