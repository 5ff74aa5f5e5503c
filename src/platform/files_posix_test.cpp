// The host's lock and link rule, on real files: what /proc/locks shows of
// the lock, and which symbolic links root follows.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/files_posix.h"
#include "platform/trust_rule.h"
#include "platform/host_path.h"
#include "testing/platform/entry_at.h"
#include "testing/platform/host_files.h"
#include "testing/platform/large_inodes.h"
#include "testing/scratch_directory.h"

namespace salutron::testing {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The /proc/locks line of the lock on this inode; empty when there is none.
std::string lockLineOf(ino_t inode) {
  std::istringstream locks(fileText("/proc/locks"));
  std::string line;
  std::string wanted = std::string(":") + std::to_string(inode) + " ";
  while (std::getline(locks, line))
    if (line.find(wanted) != std::string::npos) return line;
  return {};
}

// The lock file beside a configuration, opened as the board's lock opens it.
Result<FileHandle> openLockBeside(const std::string& config, const std::string& name) {
  Result<OpenedLockFile> opened = files().openLockFile(entryAt(config), name);
  if (!opened) return opened.refusal();
  return std::move(opened->handle);
}

// NFS and SMB carry only byte-range locks taken on a file open for writing
// to the server; this is what they see of ours.
TEST(HostLockTest, IsAnOpenFileDescriptionWriteLockOnARegularFileOpenForWriting) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  dir.write("SALUTRON.CFG", "1\r\n00:00\r\n\\\r\n");
  Result<FileHandle> handle = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  ASSERT_EQ(handle.refusal(), FileRefusal::none);
  ASSERT_EQ(files().waitWriteLock(*handle, 0), FileRefusal::none);
  struct stat status {};
  ASSERT_EQ(fstat(handle->number(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(fcntl(handle->number(), F_GETFL) & O_ACCMODE, O_RDWR);
  std::string line = lockLineOf(status.st_ino);
  EXPECT_NE(line.find("OFDLCK"), std::string::npos) << line;
  EXPECT_NE(line.find("WRITE"), std::string::npos) << line;
  EXPECT_NE(line.find(" 0 EOF"), std::string::npos) << line;  // the whole file

  // Closing another descriptor of the file keeps it; another open file
  // description is refused.
  close(open(dir.file("SALUTRON.LCK").c_str(), O_RDONLY));
  Result<FileHandle> other = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  ASSERT_EQ(other.refusal(), FileRefusal::none);
  EXPECT_EQ(files().waitWriteLock(*other, 0), FileRefusal::sharingConflict);
  EXPECT_EQ(files().close(std::move(*other)), FileRefusal::none);
  EXPECT_EQ(files().close(std::move(*handle)), FileRefusal::none);
  EXPECT_EQ(lockLineOf(status.st_ino), "");
}

// The call that takes the lock writes its host and process at the start of
// the lock file; a call that waited in vain reads them back.
TEST(HostLockTest, TheHolderIsRecordedInTheLockFile) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  dir.write("SALUTRON.CFG", "1\r\n00:00\r\n\\\r\n");
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  std::string host(name, std::strcspn(name, "."));
  Result<FileHandle> holder = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  Result<FileHandle> waiter = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  ASSERT_EQ(holder.refusal(), FileRefusal::none);
  ASSERT_EQ(waiter.refusal(), FileRefusal::none);
  ASSERT_EQ(files().waitWriteLock(*holder, 0), FileRefusal::none);
  EXPECT_EQ(fileText(dir.file("SALUTRON.LCK")).substr(0, host.size() + 1), host + " ");
  LockHolder held = files().lockHolder(*waiter);
  EXPECT_EQ(held.host, host);
  EXPECT_EQ(held.process, static_cast<std::uint32_t>(getpid()));
  EXPECT_TRUE(held.thisHost);
  EXPECT_TRUE(held.running);
  EXPECT_FALSE(held.keptElsewhere);  // a local file system
  const struct {
    std::string record;
    std::string host;
    std::uint32_t process;
    bool thisHost;
  } cases[] = {
      {"node7 123" + std::string(54, ' ') + "\n", "node7", 123, false},
      {host + " 999999999" + std::string(20, ' ') + "\n", host, 999'999'999, true},  // no such process
      {"", "", 0, false},
      {"garbage\n", "", 0, false},
      {" 123\n", "", 0, false},
      {"node7 x\n", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    int fd = open(dir.file("SALUTRON.LCK").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, c.record.data(), c.record.size()), static_cast<ssize_t>(c.record.size()));
    close(fd);
    held = files().lockHolder(*waiter);
    EXPECT_EQ(held.host, c.host);
    EXPECT_EQ(held.process, c.process);
    EXPECT_EQ(held.thisHost, c.thisHost);
    EXPECT_FALSE(held.running);
  }
}

// The wait blocks until the holder lets go, and no longer than asked; the
// timer that bounds it leaves nothing behind.
TEST(HostLockTest, WaitEndsWhenTheHolderLetsGoOrAtItsBound) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  dir.write("SALUTRON.CFG", "1\r\n00:00\r\n\\\r\n");
  Result<FileHandle> holder = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  Result<FileHandle> waiter = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
  ASSERT_EQ(holder.refusal(), FileRefusal::none);
  ASSERT_EQ(waiter.refusal(), FileRefusal::none);
  ASSERT_EQ(files().waitWriteLock(*holder, 0), FileRefusal::none);
  struct sigaction before {};
  sigaction(SIGALRM, nullptr, &before);

  auto start = std::chrono::steady_clock::now();
  auto waitedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  EXPECT_EQ(files().waitWriteLock(*waiter, 300), FileRefusal::sharingConflict);
  EXPECT_GE(waitedMs(), 300);
  EXPECT_LT(waitedMs(), 2000);

  start = std::chrono::steady_clock::now();
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    files().close(std::move(*holder));
  });
  EXPECT_EQ(files().waitWriteLock(*waiter, 10'000), FileRefusal::none);
  EXPECT_GE(waitedMs(), 200);
  EXPECT_LT(waitedMs(), 5000);
  letGo.join();

  struct sigaction after {};
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  struct itimerval timer {};
  getitimer(ITIMER_REAL, &timer);
  EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
}

// Within a call, a directory is looked up once: a walk after it was renamed
// away, and another put under its name, still reaches the one found first.
// The next call finds the new one.
TEST(HostWalkTest, DirectoryWalkedThroughOnceIsReusedForTheCall) {
  ScratchDirectory dir;
  mkdir(dir.file("board").c_str(), 0755);
  dir.write("board/SALUTRON.CFG", "first");
  auto swap = [&] {
    rename(dir.file("board").c_str(), dir.file("old").c_str());
    mkdir(dir.file("board").c_str(), 0755);
    dir.write("board/SALUTRON.CFG", "second");
  };
  auto readThroughWalk = [&] {
    Result<FileHandle> handle = files().open(entryAt(dir.file("board/SALUTRON.CFG")), FileAccess::readOnly);
    if (!handle) return std::string("refused");
    char bytes[16] = {};
    TransferResult got = files().read(*handle, bytes, sizeof bytes);
    return std::string(bytes, got.count);
  };
  {
    ScopedHostFiles call;
    EXPECT_EQ(files().probe(entryAt(dir.file("board/SALUTRON.CFG"))), FileRefusal::none);
    swap();
    EXPECT_EQ(readThroughWalk(), "first");
  }
  ScopedHostFiles next;
  EXPECT_EQ(readThroughWalk(), "second");
}

// A directory on the way is entered as it is looked for: refused as a probe
// of its name tells (missing, or there but no directory), and held from
// then on: a walk after it was swapped still passes through the one entered.
TEST(HostWalkTest, DirectoryEnteredOnTheWayIsRefusedAsAProbeTellsAndHeld) {
  ScratchDirectory dir;
  mkdir(dir.file("board").c_str(), 0755);
  dir.write("board/SALUTRON.CFG", "first");
  dir.write("FILE", "a file");
  ASSERT_EQ(symlink(dir.file("board").c_str(), dir.file("LINK").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("NONE").c_str(), dir.file("DANGLING").c_str()), 0);
  const struct {
    const char* name;
    FileRefusal probed;
    FileRefusal entered;
  } cases[] = {
      {"board", FileRefusal::none, FileRefusal::none},
      {"LINK", FileRefusal::none, FileRefusal::none},
      {"FILE", FileRefusal::none, FileRefusal::noSuchDirectory},
      {"DANGLING", FileRefusal::noSuchFile, FileRefusal::noSuchFile},
      {"NONE", FileRefusal::noSuchFile, FileRefusal::noSuchFile},
  };
  {
    ScopedHostFiles call;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(files().probe(entryAt(dir.file(c.name))), c.probed);
      EXPECT_EQ(files().enter(entryAt(dir.file(c.name))).refusal(), c.entered);
      EXPECT_EQ(files().enter(entryAt(dir.file(c.name))).refusal(), c.entered);  // as remembered
    }
    EXPECT_EQ(files().probe(entryAt(dir.file("FILE/x"))), FileRefusal::noSuchDirectory);
    // The same directory, held as a way of its own that knows the link it came by.
    DirectoryHandle linked = files().enter(entryAt(dir.file("LINK")));
    EXPECT_EQ(linked.path(), files().enter(entryAt(dir.file("board"))).path());
    EXPECT_EQ(linked, files().enter(entryAt(dir.file("LINK"))));
  }
  ScopedHostFiles call;
  DirectoryHandle board = files().enter(entryAt(dir.file("board")));
  ASSERT_EQ(board.refusal(), FileRefusal::none);
  rename(dir.file("board").c_str(), dir.file("old").c_str());
  mkdir(dir.file("board").c_str(), 0755);
  dir.write("board/SALUTRON.CFG", "second");
  Result<FileHandle> handle = files().open(entryAt(dir.file("board/SALUTRON.CFG")), FileAccess::readOnly);
  ASSERT_EQ(handle.refusal(), FileRefusal::none);
  char bytes[16] = {};
  TransferResult got = files().read(*handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, got.count), "first");
}

// What a call looked up is not looked up again: its own changes keep that
// true, and only a renewal of the names shows what others changed since.
TEST(HostWalkTest, NamesLookedUpFollowTheCallsOwnChangesAndOthersOnlyOnRenewal) {
  ScratchDirectory dir;
  dir.write("SALUTRON.CFG", "old\r\n");
  ScopedHostFiles call;
  auto listed = [&] {
    Result<std::vector<std::string>> names = files().listDirectory(directoryAt(dir.path()));
    EXPECT_EQ(names.refusal(), FileRefusal::none);
    std::vector<std::string> sorted = names.valueOr({});
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  EXPECT_EQ(files().probe(entryAt(dir.file("OUT"))), FileRefusal::noSuchFile);
  EXPECT_EQ(files().probe(entryAt(dir.file("LATE"))), FileRefusal::noSuchFile);
  EXPECT_EQ(listed(), (std::vector<std::string>{"SALUTRON.CFG"}));

  ASSERT_EQ(files().open(entryAt(dir.file("OUT")), FileAccess::writeOrCreate).refusal(), FileRefusal::none);
  Result<Replacement> replacement = files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")), std::nullopt);
  ASSERT_EQ(replacement.refusal(), FileRefusal::none);
  ASSERT_EQ(files().write(replacement->handle, "new\r\n", 5).refusal, FileRefusal::none);
  ASSERT_EQ(files().commitReplacement(std::move(*replacement)), FileRefusal::none);
  EXPECT_EQ(files().probe(entryAt(dir.file("OUT"))), FileRefusal::none);
  EXPECT_EQ(listed(), (std::vector<std::string>{"OUT", "SALUTRON.CFG"}));

  dir.write("LATE", "made by another host");
  unlink(dir.file("OUT").c_str());
  EXPECT_EQ(files().probe(entryAt(dir.file("LATE"))), FileRefusal::noSuchFile);
  ASSERT_EQ(files().renewNames(directoryAt(dir.path())), FileRefusal::none);
  EXPECT_EQ(files().probe(entryAt(dir.file("LATE"))), FileRefusal::none);
  EXPECT_EQ(files().probe(entryAt(dir.file("OUT"))), FileRefusal::noSuchFile);
  EXPECT_EQ(listed(), (std::vector<std::string>{"LATE", "SALUTRON.CFG"}));
}

// The descriptors the process has open now.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A call gives back every descriptor it opened when it ends: the
// directories it entered (through a link too), the files it opened, its
// lock, its replacements committed or abandoned, and what a refusal found
// open.
TEST(HostDescriptorTest, ACallGivesBackEveryDescriptorItOpened) {
  ScratchDirectory dir;
  mkdir(dir.file("sub").c_str(), 0755);
  dir.write("sub/A", "a");
  dir.write("SALUTRON.CFG", "old\r\n");
  ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("LINK").c_str()), 0);
  std::size_t before = openDescriptors();
  {
    ScopedHostFiles call;
    EXPECT_EQ(files().listDirectory(directoryAt(dir.file("LINK"))).refusal(), FileRefusal::none);
    EXPECT_EQ(files().open(entryAt(dir.file("LINK/A")), FileAccess::readOnly).refusal(), FileRefusal::none);
    EXPECT_EQ(files().open(entryAt(dir.file("sub")), FileAccess::readOnly).refusal(), FileRefusal::isDirectory);
    Result<FileHandle> lock = openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK");
    ASSERT_EQ(lock.refusal(), FileRefusal::none);
    EXPECT_EQ(files().waitWriteLock(*lock, 0), FileRefusal::none);
    Result<Replacement> kept = files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")), std::nullopt);
    Result<Replacement> dropped = files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")), std::nullopt);
    ASSERT_TRUE(kept && dropped);
    EXPECT_EQ(files().commitReplacement(std::move(*kept)), FileRefusal::none);
    files().abandonReplacement(std::move(*dropped));
    EXPECT_GT(openDescriptors(), before);
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"LINK", "SALUTRON.CFG", "SALUTRON.LCK", "sub"}));
}

// Every call writes its new file under a hidden name of its own, with the
// host in it: two calls never share one, on one host or on two.
TEST(HostReplacementTest, EachReplacementHasAHiddenNameOfItsOwn) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  dir.write("SALUTRON.CFG", "old\r\n");
  Result<Replacement> first = files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")), std::nullopt);
  Result<Replacement> second = files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")), std::nullopt);
  ASSERT_EQ(first.refusal(), FileRefusal::none);
  ASSERT_EQ(second.refusal(), FileRefusal::none);
  EXPECT_NE(first->newPath(), second->newPath());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string shortHost(host, std::strcspn(host, "."));
  for (const Replacement* made : {&*first, &*second}) {
    EXPECT_EQ(parentOf(made->newPath()), dir.path());
    EXPECT_EQ(made->newName.rfind(".SALUTRON.CFG." + shortHost.substr(0, 24) + "." + std::to_string(getpid()) + ".", 0),
              0u)
        << made->newPath();
  }
  ASSERT_EQ(files().write(first->handle, "first\r\n", 7).refusal, FileRefusal::none);
  ASSERT_EQ(files().write(second->handle, "second\r\n", 8).refusal, FileRefusal::none);
  EXPECT_EQ(files().commitReplacement(std::move(*first)), FileRefusal::none);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "first\r\n");
  EXPECT_EQ(files().commitReplacement(std::move(*second)), FileRefusal::none);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "second\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

// A network file system that lost its server is told as that, and a new
// file that finds no room as a full disk, like a write that finds none.
TEST(HostRefusalTest, LostServersAndFullVolumesAreToldAsWhatTheyAre) {
  for (int error : {ENOTCONN, ESHUTDOWN, ECONNABORTED, ETIMEDOUT, EHOSTUNREACH}) {
    EXPECT_EQ(posix::refusalOf(error), FileRefusal::serverLost) << error;
  }
  for (bool creating : {false, true}) {
    EXPECT_EQ(posix::refusalOf(ENOSPC, creating), FileRefusal::diskFull);
    EXPECT_EQ(posix::refusalOf(EDQUOT, creating), FileRefusal::diskFull);
  }
  EXPECT_EQ(posix::refusalOf(EIO), FileRefusal::deviceIo);
}

// A board's lock file as the call holds it, and a second open file
// description of it that stands for another host's call.
struct BoardLock {
  explicit BoardLock(const ScratchDirectory& dir)
      : held(openLockBeside(dir.file("SALUTRON.CFG"), "SALUTRON.LCK").valueOr(FileHandle{})),
        ours(held.number()),
        other(open(dir.file("SALUTRON.LCK").c_str(), O_RDWR | O_CLOEXEC)) {}
  ~BoardLock() { close(other); }
  static bool set(int fd, short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
  }
  FileHandle held;
  int ours;
  int other;
};

// The guarded replacement a call makes of dir's SALUTRON.CFG under the
// board's lock: the lock taken, the configuration read (when there is one),
// "new" written, nothing committed yet. `lockKept`: false stands for a file
// system that keeps no locks.
struct GuardedReplacement {
  explicit GuardedReplacement(const ScratchDirectory& dir, bool lockKept = true) : lock(dir) {
    EXPECT_TRUE(BoardLock::set(lock.ours, F_WRLCK));
    Result<HandleInfo> read = files().describeEntry(entryAt(dir.file("SALUTRON.CFG")));
    Result<Replacement> begun =
        files().beginReplacement(entryAt(dir.file("SALUTRON.CFG")),
                                 // No lock file's name: its identity is not what these tests are about.
                                 ReplacementGuard{lockKept ? &lock.held : nullptr, "", HandleInfo{},
                                                  read ? std::optional<HandleInfo>(*read) : std::nullopt});
    EXPECT_EQ(begun.refusal(), FileRefusal::none);
    if (!begun) return;
    replacement = std::move(*begun);
    EXPECT_EQ(files().write(replacement.handle, "new\r\n", 5).refusal, FileRefusal::none);
  }
  // Put in place, or refused.
  FileRefusal commit() { return files().commitReplacement(std::move(replacement)); }
  BoardLock lock;
  Replacement replacement;
};

// A replacement made under the lock takes the target's place only while the
// lock is still this call's and the target still the file it read: a call
// that stalled while the file system gave its lock to another call commits
// nothing, and its new file is gone.
TEST(HostReplacementTest, GuardedReplacementCommitsOnlyWhileItsLockAndTargetHold) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDirectory&, BoardLock&)> meanwhile;
    FileRefusal expected;
    const char* after;  // the target's content afterwards; nullptr: missing
  } cases[] = {
      {"nothing changed", [](const ScratchDirectory&, BoardLock&) {}, FileRefusal::none, "new\r\n"},
      {"the lock dropped, nobody took it",
       [](const ScratchDirectory&, BoardLock& lock) { BoardLock::set(lock.ours, F_UNLCK); }, FileRefusal::none,
       "new\r\n"},
      {"the lock taken by another call",
       [](const ScratchDirectory&, BoardLock& lock) {
         BoardLock::set(lock.ours, F_UNLCK);
         ASSERT_TRUE(BoardLock::set(lock.other, F_WRLCK));
       },
       FileRefusal::lockLost, "old\r\n"},
      {"renamed over by another call",
       [](const ScratchDirectory& dir, BoardLock&) {
         dir.write("other", "other\r\n");
         rename(dir.file("other").c_str(), dir.file("SALUTRON.CFG").c_str());
       },
       FileRefusal::lockLost, "other\r\n"},
      {"rewritten in place by another call",
       [](const ScratchDirectory& dir, BoardLock&) {
         int fd = open(dir.file("SALUTRON.CFG").c_str(), O_WRONLY | O_TRUNC);
         ASSERT_EQ(write(fd, "other\r\n", 7), 7);
         struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
         futimens(fd, later);
         close(fd);
       },
       FileRefusal::lockLost, "other\r\n"},
      {"removed", [](const ScratchDirectory& dir, BoardLock&) { unlink(dir.file("SALUTRON.CFG").c_str()); },
       FileRefusal::lockLost, nullptr},
      {"its new file removed by the next holder",
       [](const ScratchDirectory& dir, BoardLock&) {
         for (const std::string& name : dir.list())
           if (name.rfind(".SALUTRON.CFG.", 0) == 0) unlink(dir.file(name).c_str());
       },
       FileRefusal::lockLost, "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    ScopedHostFiles call;
    dir.write("SALUTRON.CFG", "old\r\n");
    GuardedReplacement guarded(dir);
    ASSERT_TRUE(guarded.replacement.guard->targetAsRead);
    c.meanwhile(dir, guarded.lock);
    EXPECT_EQ(guarded.commit(), c.expected);
    if (c.after) {
      EXPECT_EQ(dir.read("SALUTRON.CFG"), c.after);
    } else {
      EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
    }
    std::vector<std::string> left = dir.list();
    std::erase(left, "SALUTRON.LCK");
    std::erase(left, "SALUTRON.CFG");
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A first set-up finds no configuration: another call's made meanwhile is
// never replaced.
TEST(HostReplacementTest, GuardedReplacementOfAMissingFileFailsOnceAnotherMadeIt) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  GuardedReplacement guarded(dir);
  ASSERT_FALSE(guarded.replacement.guard->targetAsRead);
  dir.write("SALUTRON.CFG", "other\r\n");
  EXPECT_EQ(guarded.commit(), FileRefusal::lockLost);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "other\r\n");
}

// Under the lock a user's new file on a host has one name, so what a
// killed call left is the next such call's to remove, without a look
// through the directory: never more than one is left. Nothing else is
// touched, and a call without the lock makes a name of its own.
TEST(HostReplacementTest, LeftoverOfAKilledCallGoesWithTheNextLockedCall) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string shortHost = std::string(host, std::strcspn(host, ".")).substr(0, 24);
  const std::string own = ".SALUTRON.CFG." + shortHost + "." + std::to_string(geteuid()) + ".new";
  const std::vector<std::string> kept = {".SALUTRON.CFG.otherhost.77.new", ".SALUTRON.CFG." + shortHost + ".1.0.new",
                                         ".SALUTRON.CFG.notes", ".OTHER.CFG." + shortHost + ".0.new"};
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "no locks");
    ScratchDirectory dir;
    dir.write("SALUTRON.CFG", "old\r\n");
    dir.write(own, "9\r\n", 0600);
    for (const std::string& name : kept) dir.write(name, "9\r\n", 0600);
    ScopedHostFiles call;
    GuardedReplacement guarded(dir, locked);
    EXPECT_EQ(guarded.replacement.newName == own, locked) << guarded.replacement.newName;
    ASSERT_EQ(guarded.commit(), FileRefusal::none);
    EXPECT_EQ(dir.read("SALUTRON.CFG"), "new\r\n");
    EXPECT_EQ(dir.exists(own), !locked);
    for (const std::string& name : kept) EXPECT_TRUE(dir.exists(name)) << name;
  }
}

TEST(HostLockTest, OnlyRegularFilesAreOpenedAndNoneBlocks) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0666), 0);
  ASSERT_EQ(symlink("SALUTRON.CFG", dir.file("LINK").c_str()), 0);
  for (std::string path : {dir.file("FIFO"), dir.file("LINK"), std::string("/dev/zero"), std::string("/dev/urandom")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(openLockBeside(parentOf(path) + "/SALUTRON.CFG", lastPartOf(path)).refusal(),
              FileRefusal::notRegularFile);
    if (path == dir.file("LINK")) continue;
    Result<HandleInfo> info = files().describeEntry(entryAt(path));
    ASSERT_EQ(info.refusal(), FileRefusal::none);
    EXPECT_FALSE(info->regularFile);
  }
  // A FIFO opened for reading does not wait for a writer.
  Result<FileHandle> handle = files().open(entryAt(dir.file("FIFO")), FileAccess::readOnly);
  ASSERT_EQ(handle.refusal(), FileRefusal::none);
  EXPECT_FALSE(files().describe(*handle).regularFile);
}

// Every operation that stats or lists works on entries whose inode numbers
// need 64 bits; a build with 32-bit ino_t and off_t gets EOVERFLOW from each.
TEST(HostLargeInodeTest, EntriesWithSixtyFourBitInodeNumbersAreStatedListedAndOpened) {
  ScratchDirectory dir;
  int status = withLargeInodes(
      dir.path(), "welcome.bbs", [](const std::string& lower) { std::ofstream(lower + "/welcome.bbs") << "hello\r\n"; },
      [](const std::string& board) {
        ScopedHostFiles call;
        std::string file = board + "/welcome.bbs";
        if (files().probe(entryAt(file)) != FileRefusal::none) return 1;
        Result<std::vector<std::string>> names = files().listDirectory(directoryAt(board));
        if (!names || *names != std::vector<std::string>{"welcome.bbs"}) return 2;
        Result<HandleInfo> info = files().describeEntry(entryAt(file));
        if (!info || info->node <= UINT32_MAX || info->size != 7) return 3;
        if (!info->modified) return 4;
        Result<FileHandle> handle = files().open(entryAt(file), FileAccess::readOnly);
        if (!handle) return 5;
        return files().describe(*handle).node == info->node ? 0 : 6;
      });
  if (status == kNoLargeInodes) GTEST_SKIP() << "no mount namespace or overlayfs here";
  // 1 probe, 2 list, 3 describe the path, 4 its date, 5 open, 6 describe the handle.
  EXPECT_EQ(status, 0);
}

// A rule that follows the links of the running user, root and one other
// owner, as a board's would.
class FollowsOwner final : public TrustRule {
 public:
  explicit FollowsOwner(uid_t owner) : owner_(owner) {}
  bool mayFollowLink(std::uint32_t owner) const override { return owner == geteuid() || owner == 0 || owner == owner_; }
  bool maySecondName(const HandleInfo&, const HandleInfo&) const override { return false; }
  bool linkReaches(std::uint32_t, const HandleInfo&, bool) const override { return true; }
  bool followsOthersLinks() const override { return true; }
  bool wantsWay() const override { return false; }
  std::optional<WayStep> unreachable(const std::vector<WayStep>&, const WayStep&) const override { return {}; }

 private:
  uid_t owner_;
};

// Which links a run follows, wherever they stand.
class WalkedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "links of other owners need root to make";
    chmod(dir.path().c_str(), 0777);
    dir.write("TARGET", "t");
  }
  void link(const std::string& name, uid_t owner, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    ASSERT_EQ(lchown(dir.file(name).c_str(), owner, owner), 0);
  }
  // Where the path leads, as a call whose rule trusts `boardOwner`'s links
  // reaches it (nothing: no rule given).
  std::string walkedTo(const std::string& path, std::optional<uid_t> boardOwner = std::nullopt) {
    ScopedHostFiles call;
    if (boardOwner) call.host().trustWith(std::make_shared<FollowsOwner>(*boardOwner));
    Result<PosixFiles::Reached> reached = call.host().reach(entryAt(path));
    if (!reached) return "refused";
    return reached->name == "." ? reached->directory.path() : joinedPath(reached->directory.path(), reached->name);
  }
  ScratchDirectory dir;
};

TEST_F(WalkedPathTest, LinkOfAnotherUserIsRefusedAndOwnLinksAreFollowed) {
  link("PLANTED", 65534, dir.file("TARGET"));
  link("SYSOP", 0, dir.file("TARGET"));
  link("CHAIN", 0, "PLANTED");
  mkdir(dir.file("SUB").c_str(), 0755);
  link("SUB/UP", 0, "../TARGET");
  EXPECT_EQ(walkedTo(dir.file("PLANTED")), "refused");
  EXPECT_EQ(walkedTo(dir.file("CHAIN")), "refused");
  EXPECT_EQ(walkedTo(dir.file("PLANTED") + "/x"), "refused");
  EXPECT_EQ(walkedTo(dir.file("SYSOP")), dir.file("TARGET"));
  EXPECT_EQ(walkedTo(dir.file("SUB/UP")), dir.file("TARGET"));
  EXPECT_EQ(walkedTo(dir.path() + "/./NONE"), dir.file("NONE"));  // a missing last part is left to the open
  ScopedHostFiles call;
  EXPECT_EQ(files().open(entryAt(dir.file("PLANTED")), FileAccess::writeOnly).refusal(), FileRefusal::untrustedLink);
  EXPECT_EQ(files().open(entryAt(dir.file("PLANTED")), FileAccess::writeOrCreate).refusal(),
            FileRefusal::untrustedLink);
  EXPECT_EQ(dir.read("TARGET"), "t");
}

// A link refused on the way to a directory is what every operation in it
// names, however many other walks came between.
TEST_F(WalkedPathTest, ALinkRefusedOnTheWayIsNamedByEveryOperationBeyondIt) {
  mkdir(dir.file("ART").c_str(), 0755);
  dir.write("ART/SALUTRON.bbs", "art");
  link("PLANTED", 65534, dir.file("ART"));
  ScopedHostFiles call;
  DirectoryHandle planted = files().enter(entryAt(dir.file("PLANTED")));
  EXPECT_EQ(planted.refusal(), FileRefusal::untrustedLink);
  EXPECT_EQ(files().probe(entryAt(dir.file("TARGET"))), FileRefusal::none);
  EXPECT_EQ(files().lastRefusedLink(), std::nullopt);
  Entry beyond{files().enter({planted, "SUB"}), "SALUTRON.bbs"};
  EXPECT_EQ(files().open(beyond, FileAccess::readOnly).refusal(), FileRefusal::untrustedLink);
  std::optional<RefusedLink> named = files().lastRefusedLink();
  ASSERT_TRUE(named);
  EXPECT_EQ(named->path, dir.file("PLANTED"));
  EXPECT_EQ(named->owner, 65534u);
  EXPECT_EQ(files().describeEntry({planted, "SALUTRON.bbs"}).refusal(), FileRefusal::untrustedLink);
  EXPECT_EQ(files().lastRefusedLink()->path, dir.file("PLANTED"));
}

// The walk asks the rule at every link, in every directory: the owner of
// the directory a link stands in does not make it trusted; the rule's
// owner does, once the call gave it.
TEST_F(WalkedPathTest, TheRuleHoldsForOtherUsersToo) {
  ASSERT_EQ(chown(dir.path().c_str(), 65533, 65533), 0);
  link("OWNERS", 65533, dir.file("TARGET"));
  link("PLANTED", 65534, dir.file("TARGET"));
  EXPECT_EQ(walkedTo(dir.file("OWNERS")), "refused");  // root trusts root, not the directory's owner
  const struct {
    std::optional<uid_t> boardOwner;
    const char* owners;
    const char* planted;
  } cases[] = {
      {std::nullopt, "refused", "refused"},  // the directory's owner's link no more
      {65533, "followed", "refused"},        // the board owner's link
      {65534, "refused", "followed"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(setegid(65532), 0);
    ASSERT_EQ(seteuid(65532), 0);
    std::string owners = walkedTo(dir.file("OWNERS"), c.boardOwner);
    std::string planted = walkedTo(dir.file("PLANTED"), c.boardOwner);
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    auto as = [&](const char* expected) {
      return std::string(expected) == "followed" ? dir.file("TARGET") : "refused";
    };
    EXPECT_EQ(owners, as(c.owners));
    EXPECT_EQ(planted, as(c.planted));
  }
}

// Outputs that are not files are refused without waiting; devices pass.
TEST(HostOutputTest, FifoIsRefusedWithoutWaitingAndDevicesPass) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0666), 0);
  EXPECT_EQ(files().open(entryAt(dir.file("FIFO")), FileAccess::writeOnly).refusal(), FileRefusal::notRegularFile);
  EXPECT_EQ(files().open(entryAt(dir.file("FIFO")), FileAccess::writeOrCreate).refusal(), FileRefusal::notRegularFile);
  int reader = open(dir.file("FIFO").c_str(), O_RDONLY | O_NONBLOCK);  // even with a reader
  EXPECT_EQ(files().open(entryAt(dir.file("FIFO")), FileAccess::writeOnly).refusal(), FileRefusal::notRegularFile);
  close(reader);
  EXPECT_EQ(files().open(entryAt("/dev/null"), FileAccess::writeOnly).refusal(), FileRefusal::none);
}

}  // namespace
}  // namespace salutron::testing
