// The wait that asks for the board's lock without blocking, and the host
// file through which one host's calls take turns, on real files: a local
// file system's locks conflict between open file descriptions as a
// network one's do between hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/host_turns_posix.h"
#include "platform/lock_wait_posix.h"
#include "testing/scratch_directory.h"

namespace salutron::testing {
namespace {

using posix::HostTurns;

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A lock file open twice, as by two calls, and the host file of its board,
// removed again at the end.
struct TwoCalls {
  explicit TwoCalls(const ScratchDirectory& dir)
      : path(dir.file("SALUTRON.LCK")),
        holder(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
        waiter(open(path.c_str(), O_RDWR | O_CLOEXEC)),
        hostFile(access("/run/lock", W_OK) == 0 ? posix::hostFilePath(holder) : "") {}
  ~TwoCalls() {
    close(holder);
    close(waiter);
    unlink(hostFile.c_str());
  }
  std::string path;
  int holder;
  int waiter;
  std::string hostFile;
};

TEST(AskingWaitTest, EndsWhenTheHolderLetsGoOrAtItsBound) {
  ScratchDirectory dir;
  TwoCalls calls(dir);
  if (calls.hostFile.empty()) GTEST_SKIP() << "no host file here";
  ASSERT_EQ(posix::tryBoardLock(calls.holder), 0);
  {
    HostTurns host(calls.waiter);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(posix::askForBoardLock(calls.waiter, 300, host, false), FileRefusal::sharingConflict);
    EXPECT_GE(millisecondsSince(start), 300);
    EXPECT_LT(millisecondsSince(start), 2000);
  }
  HostTurns host(calls.waiter);
  auto start = std::chrono::steady_clock::now();
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(calls.holder);
    calls.holder = -1;
  });
  EXPECT_EQ(posix::askForBoardLock(calls.waiter, 10'000, host, false), FileRefusal::none);
  EXPECT_GE(millisecondsSince(start), 200);
  EXPECT_LT(millisecondsSince(start), 5000);
  letGo.join();
  int other = open(calls.path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(posix::heldByOthers(other, posix::kBoardLockStart, posix::kBoardLockLength), 1);
  close(other);
}

// A signal that would end the process ends the wait at once, by that
// signal; one blocked when the wait began waits as it did.
TEST(AskingWaitTest, AnEndingSignalEndsItAtOnce) {
  const struct {
    int signal;
    bool blockedBefore;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGRTMIN + 1, false}, {SIGUSR1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScratchDirectory dir;
    TwoCalls calls(dir);
    if (calls.hostFile.empty()) GTEST_SKIP() << "no host file here";
    ASSERT_EQ(posix::tryBoardLock(calls.holder), 0);
    pid_t child = fork();
    if (child == 0) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, c.signal);
      sigprocmask(c.blockedBefore ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
      HostTurns host(calls.waiter);
      _exit(posix::askForBoardLock(calls.waiter, 1500, host, false) == FileRefusal::sharingConflict ? 70 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto sent = std::chrono::steady_clock::now();
    kill(child, c.signal);
    int status = 0;
    waitpid(child, &status, 0);
    if (c.blockedBefore) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 70) << status;
      EXPECT_GE(millisecondsSince(sent), 900);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_LT(millisecondsSince(sent), 500);
    }
  }
}

// The calls of one host take the lock one after another for a turn of
// eight, then let the other hosts ask first; a call that took it after
// another host's begins a new turn.
TEST(HostTurnsTest, AHostsCallsFollowOneAnotherForATurn) {
  ScratchDirectory dir;
  TwoCalls calls(dir);
  if (calls.hostFile.empty()) GTEST_SKIP() << "no host file here";
  {
    HostTurns first(calls.holder);
    first.took(false);
    EXPECT_TRUE(HostTurns(calls.waiter).holderHere());
    EXPECT_FALSE(first.turnOver());
  }
  EXPECT_FALSE(HostTurns(calls.waiter).holderHere());  // given back with its host file
  for (int call = 2; call <= 8; ++call) {
    SCOPED_TRACE(call);
    HostTurns next(calls.holder);
    EXPECT_FALSE(next.turnOver());
    next.took(true);
  }
  EXPECT_TRUE(HostTurns(calls.waiter).turnOver());
  HostTurns afterAnotherHost(calls.holder);
  afterAnotherHost.took(false);
  EXPECT_FALSE(afterAnotherHost.turnOver());
}

// Whatever stands under the host file's name but a plain file of one name
// is left alone: nothing is locked or written through it.
TEST(HostTurnsTest, ANameThatIsNoPlainFileOfItsOwnIsNotUsed) {
  for (const char* kind : {"symbolic link", "second name", "directory"}) {
    SCOPED_TRACE(kind);
    ScratchDirectory dir;
    TwoCalls calls(dir);
    if (calls.hostFile.empty()) GTEST_SKIP() << "no host file here";
    // Beside the host file, so that a second name of it can be made.
    std::string victim = calls.hostFile + ".victim";
    { std::ofstream(victim) << "kept\n"; }
    chmod(victim.c_str(), 0640);
    std::string kindName = kind;
    int made = kindName == "symbolic link" ? symlink(victim.c_str(), calls.hostFile.c_str())
               : kindName == "second name" ? link(victim.c_str(), calls.hostFile.c_str())
                                           : mkdir(calls.hostFile.c_str(), 0700);
    ASSERT_EQ(made, 0) << strerror(errno);
    {
      HostTurns host(calls.holder);
      host.took(false);
      EXPECT_FALSE(HostTurns(calls.waiter).holderHere());
    }
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept\n");
    struct stat status {};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    unlink(victim.c_str());
    rmdir(calls.hostFile.c_str());
  }
}

// A host file that someone who is not a board user made first, and holds a
// lock on, can neither hold the board's calls off nor steer them: it is
// not used, nor written. The running user's own, left open to others, is
// put right and used.
TEST(HostTurnsTest, AStrangersHostFileIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  for (bool strangers : {true, false}) {
    SCOPED_TRACE(strangers ? "a stranger's" : "the running user's, open to others");
    ScratchDirectory dir;
    TwoCalls calls(dir);
    if (calls.hostFile.empty()) GTEST_SKIP() << "no host file here";
    { std::ofstream(calls.hostFile) << "his own\n"; }
    ASSERT_EQ(chown(calls.hostFile.c_str(), strangers ? 65534 : 0, strangers ? 65534 : 0), 0);
    ASSERT_EQ(chmod(calls.hostFile.c_str(), 0666), 0);
    int his = open(calls.hostFile.c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(his, F_OFD_SETLK, &whole), 0);
    HostTurns host(calls.holder);
    EXPECT_EQ(host.holderHere(), !strangers);
    if (!strangers) close(his);
    host.took(false);
    std::ifstream in(calls.hostFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat status {};
    ASSERT_EQ(stat(calls.hostFile.c_str(), &status), 0);
    if (strangers) {
      EXPECT_EQ(text, "his own\n");
      EXPECT_EQ(status.st_mode & 0777, 0666u);
      close(his);
    } else {
      EXPECT_NE(text, "his own\n");
      EXPECT_EQ(status.st_mode & 0777, 0600u);  // as the lock file's
      EXPECT_TRUE(HostTurns(calls.waiter).holderHere());
    }
  }
}

}  // namespace
}  // namespace salutron::testing
