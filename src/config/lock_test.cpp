// The board's lock on in-memory files and their steady clock: the bounded
// wait, the refusals, and the configuration found once under the lock.
#include "config/lock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

const std::string kConfig = "7\r\n10:00\r\nC:\\D\\\r\n";

// The bound on the whole wait, written out here rather than taken from the
// code under test, so that a changed bound fails these tests.
constexpr std::uint64_t kThirtySeconds = 30'000;

// The failure `operation` raises (code 0 and no detail when it returns).
template <typename Operation>
Failure failureRaisedBy(Operation&& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{};
}

class LockTest : public MemoryFilesTest {
 protected:
  LockTest() {
    host.cwd = "/bbs";
    host.addFile("/bbs/SALUTRON.CFG", kConfig);
  }

  // A call that fails with `code` once the whole wait is spent, leaving
  // nothing open and the configuration as it was; its failure.
  Failure expectFailureAfterTheWait(FailureCode code) {
    std::uint64_t start = host.clock.now;
    Failure failure = failureRaisedBy([] { FileLock lock("SALUTRON.CFG", WhenMissing::fail); });
    EXPECT_EQ(failure.code, code);
    EXPECT_GE(host.clock.now - start, kThirtySeconds);
    EXPECT_LT(host.clock.now - start, kThirtySeconds + 100);
    EXPECT_EQ(host.openHandles(), 0u);
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").bytes, kConfig);
    return failure;
  }
};

TEST_F(LockTest, TakenAndGivenBack) {
  {
    FileLock lock("SALUTRON.cfg", WhenMissing::fail);
    EXPECT_EQ(host.lockedPath, "/bbs/SALUTRON.LCK");
  }
  EXPECT_FALSE(host.lockedPath);
  EXPECT_EQ(host.openHandles(), 0u);
}

// The working directory as the host spells it: a sibling spelled in upper
// case is never the board.
TEST_F(LockTest, LocksTheFileOfTheRealWorkingDirectory) {
  host.cwd = "/srv/node1";
  host.addFile("/srv/node1/SALUTRON.CFG", kConfig);
  host.addFile("/srv/NODE1/SALUTRON.CFG", kConfig);
  for (WhenMissing whenMissing : {WhenMissing::fail, WhenMissing::proceed}) {
    FileLock lock("SALUTRON.CFG", whenMissing);
    EXPECT_EQ(host.lockedPath, "/srv/node1/SALUTRON.LCK");
    EXPECT_EQ(failureOf([&] { lock.refuseAsOutput("salutron.cfg"); }), 55);
  }
  host.addDirectory("/srv/EMPTY");
  host.cwd = "/srv/empty";
  host.addFile("/srv/empty/SALUTRON.CFG", kConfig);
  EXPECT_EQ(failureOf([] { FileLock lock("SALUTRON.CFG", WhenMissing::fail); }), 0);
}

// Thirty seconds on the call's steady clock, and the sysop is told so.
TEST_F(LockTest, HolderThatNeverLetsGoFailsAfterThirtySeconds) {
  host.lockHeldElsewhereUntil = UINT64_MAX;
  Failure failure = expectFailureAfterTheWait(70);
  EXPECT_NE(failure.detail.find("/bbs/SALUTRON.LCK: locked by another run for 30 seconds"), std::string::npos)
      << failure.detail;
}

// The line names the holder the lock file records, and where that holder
// is gone on this host while the network file system still keeps its
// lock, the mount as the keeper and mounting anew as the way out.
TEST_F(LockTest, TheLineOfAWaitInVainNamesTheHolderAndWhatFreesIt) {
  const struct {
    const char* what;
    LockHolder holder;
    const char* says;
  } cases[] = {
      {"nothing recorded", {}, "/bbs/SALUTRON.LCK: locked by another run for 30 seconds (a hung or stopped node?)"},
      {"a call of this host that runs",
       {"node1", 4242, true, true, true},
       "/bbs/SALUTRON.LCK: locked by call 4242 on this host for 30 seconds (hung or stopped?)"},
      {"a call of another host",
       {"node2", 77, false, false, true},
       "/bbs/SALUTRON.LCK: locked by call 77 on host node2 for 30 seconds (hung or stopped? if no such process runs "
       "there, the mount of the board on node2 keeps the lock of a call that ended: mount the board anew there to "
       "free it)"},
      {"a call of this host that ended, on a network file system",
       {"node1", 4242, true, false, true},
       "/bbs/SALUTRON.LCK: locked for 30 seconds, though call 4242 on this host, which took the lock last, has "
       "ended: this host's mount of the board keeps the lock for no process; mount the board anew on this host to "
       "free it"},
      // A local file system keeps no lock for a process that is gone: the
      // record is older than the holder.
      {"a call of this host that ended, on a local disk",
       {"node1", 4242, true, false, false},
       "/bbs/SALUTRON.LCK: locked by another run for 30 seconds (a hung or stopped node?)"},
  };
  host.lockHeldElsewhereUntil = UINT64_MAX;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.holder = c.holder;
    EXPECT_EQ(expectFailureAfterTheWait(70).detail, c.says);
  }
}

TEST_F(LockTest, HolderThatLetsGoJustInTimeIsWaitedFor) {
  host.lockHeldElsewhereUntil = host.clock.now + kThirtySeconds - 200;
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  EXPECT_TRUE(host.lockedPath);
  EXPECT_GE(host.clock.now, *host.lockHeldElsewhereUntil);
}

TEST_F(LockTest, FileSystemWithoutLocksGoesOnUnlocked) {
  host.lockRefusal = FileRefusal::noLocks;
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  EXPECT_FALSE(host.lockedPath);
  EXPECT_EQ(host.openHandles(), 2u);  // still the files that outputs are checked against
}

TEST_F(LockTest, OtherRefusalsFail) {
  const std::pair<FileRefusal, FailureCode> cases[] = {
      {FileRefusal::deviceIo, 57}, {FileRefusal::accessDenied, 75}, {FileRefusal::other, 75}};
  for (auto [refusal, code] : cases) {
    host.lockRefusal = refusal;
    EXPECT_EQ(failureOf([] { FileLock lock("SALUTRON.CFG", WhenMissing::fail); }), code);
    EXPECT_EQ(host.openHandles(), 0u);
  }
}

TEST_F(LockTest, OnlyAnExistingRegularFileIsTheConfiguration) {
  host.addFifo("/bbs/FIFO.CFG");
  host.addDevice("/bbs/DEV.CFG");
  host.addDirectory("/bbs/DIR.CFG");
  host.openRefusals["/bbs/RO.CFG"] = FileRefusal::accessDenied;
  host.addFile("/bbs/RO.CFG", kConfig);
  const std::pair<const char*, FailureCode> cases[] = {
      {"FIFO.CFG", 75}, {"DEV.CFG", 75}, {"DIR.CFG", 75}, {"RO.CFG", 75}, {"NONE.CFG", 53}};
  for (const auto& [nameOfCase, code] : cases) {
    const char* name = nameOfCase;  // a lambda may not capture a structured binding here
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { FileLock lock(name, WhenMissing::fail); }), code);
  }
  EXPECT_EQ(host.openHandles(), 0u);
}

// Whatever stands under the lock file's name that is not a file only the
// board's users can open fails at once, without a wait.
TEST_F(LockTest, OnlyASoundLockFileIsLocked) {
  const std::pair<const char*, void (*)(MemoryFiles&)> cases[] = {
      {"fifo", [](MemoryFiles& h) { h.addFifo("/bbs/SALUTRON.LCK"); }},
      {"directory", [](MemoryFiles& h) { h.addDirectory("/bbs/SALUTRON.LCK"); }},
      {"another's, open to others",
       [](MemoryFiles& h) {
         h.addFile("/bbs/SALUTRON.LCK", "", 0666);
         h.giveAway("/bbs/SALUTRON.LCK");
       }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    host.remove("/bbs/SALUTRON.LCK");
    plant(host);
    EXPECT_EQ(failureOf([] { FileLock lock("SALUTRON.CFG", WhenMissing::fail); }), 75);
    EXPECT_EQ(host.lockTries, 0);
    EXPECT_EQ(host.openHandles(), 0u);
  }
}

// The running user's own lock file is put right rather than refused: a
// stray chmod does not stop the board.
TEST_F(LockTest, TheCallersOwnLockFileOpenToOthersIsPutRight) {
  host.remove("/bbs/SALUTRON.LCK");
  host.addFile("/bbs/SALUTRON.LCK", "", 0666);
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  EXPECT_EQ(host.lockedPath, "/bbs/SALUTRON.LCK");
  EXPECT_EQ(host.node("/bbs/SALUTRON.LCK").mode, 0600u);
}

// The configuration is found once and opened under the lock: a rewrite by
// the node that held it while this one waited is what this one reads.
TEST_F(LockTest, ConfigurationReplacedWhileWaitingIsReadOnceTheLockIsHad) {
  host.lockHeldElsewhereUntil = host.clock.now + 10;
  host.onLockTry = [&] { host.replaceFile("/bbs/SALUTRON.CFG", "8\r\n10:01\r\nC:\\D\\\r\n"); };
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  EXPECT_GE(host.clock.now, *host.lockHeldElsewhereUntil);
  openLockedForReading(lock, 1);
  EXPECT_EQ(readLine(1).view(), "8");
  closeChannel(1);
}

// A configuration another host has just replaced: its name goes stale for
// this one, or vanishes for a moment, at the open or only at the first read
// (a client that opens the file on the server at its first read). Looked up
// again until it is back, within the wait's bound; one that stays stale
// fails with 57. The names are renewed under the lock before each open.
TEST_F(LockTest, StaleConfigurationIsLookedUpAgain) {
  for (bool atRead : {false, true}) {
    for (FileRefusal refusal : {FileRefusal::stale, FileRefusal::noSuchFile}) {
      SCOPED_TRACE(std::string(atRead ? "read" : "open") + (refusal == FileRefusal::stale ? " stale" : " missing"));
      if (atRead) {
        host.readRefusal = refusal;
      } else {
        host.openRefusals["/bbs/SALUTRON.CFG"] = refusal;
      }
      int pauses = 0;
      host.clock.onPause = [&] {
        if (++pauses < 3) return;
        host.openRefusals.clear();
        host.readRefusal = FileRefusal::none;
      };
      host.renewalsUnderLock = 0;
      FileLock lock("SALUTRON.CFG", WhenMissing::fail);
      EXPECT_EQ(pauses, 3);
      EXPECT_EQ(host.renewalsUnderLock, 4);
      openLockedForReading(lock, 1);
      EXPECT_EQ(readLine(1).view(), "7");
      EXPECT_EQ(readLine(1).view(), "10:00");
      closeChannel(1);
    }
  }
  host.clock.onPause = nullptr;
  host.openRefusals["/bbs/SALUTRON.CFG"] = FileRefusal::stale;
  expectFailureAfterTheWait(57);
  host.openRefusals.clear();
  host.readRefusal = FileRefusal::stale;
  expectFailureAfterTheWait(57);
  // A name still there whose file stays missing at the open or at the first
  // read is as stale.
  host.readRefusal = FileRefusal::noSuchFile;
  expectFailureAfterTheWait(57);
  host.readRefusal = FileRefusal::none;
  host.openRefusals["/bbs/SALUTRON.CFG"] = FileRefusal::noSuchFile;
  expectFailureAfterTheWait(57);
}

// A configuration removed while the call waited is gone, not retried.
TEST_F(LockTest, ConfigurationRemovedWhileWaitingIsMissing) {
  host.lockHeldElsewhereUntil = host.clock.now + 10;
  host.onLockTry = [&] { host.remove("/bbs/SALUTRON.CFG"); };
  std::uint64_t start = host.clock.now;
  EXPECT_EQ(failureOf([] { FileLock lock("SALUTRON.CFG", WhenMissing::fail); }), 53);
  EXPECT_LT(host.clock.now - start, 100);
  EXPECT_EQ(host.openHandles(), 0u);
}

// A set-up locks without making a configuration: one killed or refused
// before its rewrite leaves none, never an empty one.
TEST_F(LockTest, SetUpMakesNoConfigurationToLock) {
  host.addDirectory("/new");
  host.cwd = "/new";
  {
    FileLock lock("SALUTRON.CFG", WhenMissing::proceed);
    EXPECT_FALSE(lock.configInfo().regularFile);
    EXPECT_FALSE(host.exists("/new/SALUTRON.CFG"));
    EXPECT_TRUE(host.exists("/new/SALUTRON.LCK"));
  }
  host.lockHeldElsewhereUntil = UINT64_MAX;
  EXPECT_EQ(failureOf([] { FileLock lock("SALUTRON.CFG", WhenMissing::proceed); }), 70);
  EXPECT_FALSE(host.exists("/new/SALUTRON.CFG"));
  host.lockHeldElsewhereUntil.reset();
  {
    FileLock lock("SALUTRON.CFG", WhenMissing::proceed);
    openLockedForReplacing(lock, 1, ClockReading{9, 30, 0, 0});
    writeLine(1, "1");
    closeChannel(1);
  }
  EXPECT_EQ(host.node("/new/SALUTRON.CFG").bytes, "1\r\n");
  EXPECT_EQ(host.openHandles(), 0u);
}

TEST_F(LockTest, ReplacementStillOpenGoesBeforeTheLock) {
  {
    FileLock lock("SALUTRON.CFG", WhenMissing::fail);
    openForReplacing("SALUTRON.CFG", 1);
    writeLine(1, "half");
  }
  EXPECT_FALSE(isOpen(1));
  EXPECT_EQ(host.entriesIn("/bbs"), 2u);  // the configuration and the lock file
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").bytes, kConfig);
}

TEST_F(LockTest, OutputOntoTheLockedFileIsRefused) {
  host.addFile("/bbs/OTHER.TXT", "");
  FileLock lock("SALUTRON.CFG", WhenMissing::fail);
  for (const char* name : {"SALUTRON.CFG", "salutron.cfg", ".\\SALUTRON.CFG", "\\BBS\\SALUTRON.CFG",
                           "X\\..\\SALUTRON.CFG", "SALUTRON.LCK"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { lock.refuseAsOutput(name); }), 55);
  }
  for (const char* name : {"OTHER.TXT", "NEW.TXT", "SCRN:", "SALUTRON.CF", "A+B", "\\NONE\\X"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { lock.refuseAsOutput(name); }), 0);
  }
}

}  // namespace
}  // namespace salutron::testing
