#include "config/lock_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/platform/entry_at.h"
#include "testing/platform/host_files.h"
#include "testing/scratch_directory.h"

namespace salutron::testing {
namespace {

HandleInfo file(std::uint32_t owner, std::uint32_t group, std::uint32_t permissions, bool own = false) {
  HandleInfo info;
  info.ownerId = owner;
  info.groupId = group;
  info.permissions = permissions;
  info.ownedByCaller = own;
  return info;
}

// The configuration is 4243's, group 4243; a stranger's lock file, or one
// that others or a group of non-users could open, is refused; the running
// user's own is put right to owner and, on a group board, group.
TEST(LockFileTest, OnlyTheBoardsUsersMayOpenIt) {
  const HandleInfo alone = file(4243, 4243, 0644), grouped = file(4243, 4243, 0664);
  struct Case {
    const char* what;
    HandleInfo board, lock;
    LockFileVerdict verdict;
  } cases[] = {
      {"the owner's, owner only", alone, file(4243, 4243, 0600), {}},
      {"root's, owner only", alone, file(0, 0, 0600), {}},
      {"a stranger's", alone, file(4242, 4242, 0600), {FileRefusal::lockOpenToOthers}},
      {"the owner's, open to others", alone, file(4243, 4243, 0606), {FileRefusal::lockOpenToOthers}},
      {"root's, open to the group of a board it may not write",
       alone,
       file(0, 4243, 0660),
       {FileRefusal::lockOpenToOthers}},
      {"the group's, on a group board", grouped, file(4244, 4243, 0660), {}},
      {"the group's, on a board the group may not write",
       alone,
       file(4244, 4243, 0600),
       {FileRefusal::lockOpenToOthers}},
      {"root's, open to another group", grouped, file(0, 4242, 0660), {FileRefusal::lockOpenToOthers}},
      {"root's, open to others on a group board", grouped, file(0, 4243, 0666), {FileRefusal::lockOpenToOthers}},
      {"own, as it should be", grouped, file(4243, 4243, 0660, true), {FileRefusal::none, false, 4243, 0660}},
      {"own, open to others", alone, file(4243, 4243, 0666, true), {FileRefusal::none, true, 4243, 0600, true}},
      {"own, in another group", grouped, file(4243, 4242, 0660, true), {FileRefusal::none, true, 4243, 0660, true}},
      {"own, open to a group that may not write the board",
       alone,
       file(4243, 4243, 0640, true),
       {FileRefusal::none, true, 4243, 0600, true}},
      {"own, set-id bits", alone, file(4243, 4243, 04600, true), {FileRefusal::none, true, 4243, 0600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockFileVerdict verdict = judgeLockFile(c.board, c.lock);
    EXPECT_EQ(verdict.refusal, c.verdict.refusal);
    EXPECT_EQ(verdict.putRight, c.verdict.putRight);
    EXPECT_EQ(verdict.wasOpenToOthers, c.verdict.wasOpenToOthers);
    if (verdict.putRight) {
      EXPECT_EQ(verdict.group, c.verdict.group);
      EXPECT_EQ(verdict.permissions, c.verdict.permissions);
    }
  }
}

// Only the board's users can open the lock file: made without permission
// for others (nor for the group of a configuration it may not write), and
// refused when it belongs to a stranger or others could open it.
// Each open is a call of its own, which sees the files as they are then.
TEST(LockFileTest, OnTheHostItOpensOnlyToTheBoardsUsers) {
  ScratchDirectory dir;
  dir.write("SALUTRON.CFG", "1\r\n00:00\r\n\\\r\n");
  for (mode_t config : {0644, 0664}) {
    SCOPED_TRACE(config);
    ASSERT_EQ(chmod(dir.file("SALUTRON.CFG").c_str(), config), 0);
    unlink(dir.file("SALUTRON.LCK").c_str());
    ScopedHostFiles call;
    ASSERT_EQ(openBoardLockFile(entryAt(dir.file("SALUTRON.CFG")), "SALUTRON.LCK").refusal(), FileRefusal::none);
    struct stat made {};
    ASSERT_EQ(stat(dir.file("SALUTRON.LCK").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, config == 0664 ? 0660u : 0600u);
  }
  // The running user's own lock file with permissions for others is put right.
  ASSERT_EQ(chmod(dir.file("SALUTRON.LCK").c_str(), 0666), 0);
  std::optional<ScopedHostFiles> call;
  call.emplace();
  Result<BoardLockFile> opened = openBoardLockFile(entryAt(dir.file("SALUTRON.CFG")), "SALUTRON.LCK");
  ASSERT_EQ(opened.refusal(), FileRefusal::none);
  struct stat made {};
  ASSERT_EQ(stat(dir.file("SALUTRON.LCK").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0660u);
  EXPECT_EQ(opened->lock.permissions, 0660u);
  opened = FileRefusal::other;
  call.reset();
  if (geteuid() != 0) return;
  // As the configuration's owner (4243) sees them: a lock file of a
  // stranger, or one that others or a group of non-users could open, is
  // refused.
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t config;
    FileRefusal refusal;
  } cases[] = {{4242, 4242, 0666, 0644, FileRefusal::lockOpenToOthers},
               {4242, 4243, 0660, 0644, FileRefusal::lockOpenToOthers},
               {0, 4243, 0666, 0664, FileRefusal::lockOpenToOthers},
               {0, 4243, 0660, 0664, FileRefusal::none}};
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.file("SALUTRON.CFG").c_str(), 4243, 4243), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(dir.file("SALUTRON.CFG").c_str(), c.config), 0);
    ASSERT_EQ(chown(dir.file("SALUTRON.LCK").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(dir.file("SALUTRON.LCK").c_str(), c.mode), 0);
    ASSERT_EQ(setegid(4243), 0);
    ASSERT_EQ(seteuid(4243), 0);
    ScopedHostFiles call;
    FileRefusal refusal = openBoardLockFile(entryAt(dir.file("SALUTRON.CFG")), "SALUTRON.LCK").refusal();
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    EXPECT_EQ(refusal, c.refusal) << c.owner << " " << c.mode;
  }
}

}  // namespace
}  // namespace salutron::testing
