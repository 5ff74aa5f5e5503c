// The service on the host's own files: failures as the host gives them, a
// full disk under a file-size limit, and refusals of an unprivileged user.
#include "textfile/textfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "testing/platform/host_files.h"
#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

class HostFilesTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so channels left open by a failed test are dropped
  // while the directory and the host files are still there. The channel table outlives a single
  // test, and a leftover would disturb the next.
  ~HostFilesTest() override { forgetAllChannels(); }
  Text name(const std::string& relative) const { return Text(dir.file(relative)); }
  ScratchDirectory dir;
  ScopedHostFiles call;
};

// A child limited to `bytes` of file size, with the signal for passing it
// ignored so that the write comes back short instead.
auto fileSizeLimit(rlim_t bytes) {
  // Handed to statusOfChild as its `prepare`, so the limit binds the child alone and the test
  // process can still write. `bytes` is captured by value because the function has returned by the
  // time this runs.
  return [bytes] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
}

TEST_F(HostFilesTest, MissingFileAndDirectory) {
  EXPECT_EQ(failureOf([&] { openForReading(name("missing.txt"), 1); }), 53);
  EXPECT_EQ(failureOf([&] { openForReading(name("nowhere/x.txt"), 1); }), 76);
  EXPECT_EQ(failureOf([&] { openForWriting(name("nowhere/x.txt"), 2); }), 76);
  // A failed open must leave no channel behind, and a failed open for writing must make no file or
  // directory on the way.
  EXPECT_TRUE(channelTable().empty());
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST_F(HostFilesTest, DirectoryIsNoFile) {
  std::filesystem::create_directory(dir.file("SUB"));
  // The entry SUB is found from "sub", so the refusal concerns what the entry is, not a missing
  // name; reading, writing and replacing give the same 75.
  EXPECT_EQ(failureOf([&] { openForReading(name("sub"), 1); }), 75);
  EXPECT_EQ(failureOf([&] { openForWriting(name("sub"), 2); }), 75);
  EXPECT_EQ(failureOf([&] { openForReplacing(name("sub"), 2); }), 75);
  EXPECT_TRUE(channelTable().empty());
}

TEST_F(HostFilesTest, TemplateOpenedAsAnOutputIsAlreadyOpen) {
  std::filesystem::create_directory(dir.file("display"));
  dir.write("display/SALUTRON.bbs", "@NUMBER@\r\n");
  std::filesystem::create_symlink(dir.file("display/SALUTRON.bbs"), dir.file("LINK.BBS"));
  openForReading(name("display/SALUTRON.bbs"), 1);
  // Four other names for the file on channel 1: a "." component, backslashes in upper case, a
  // doubled slash and a symbolic link. The link has a path of its own, so comparing paths would
  // not be enough to notice that the file is open.
  for (const char* other : {"display/./salutron.bbs", "DISPLAY\\SALUTRON.BBS", "display//salutron.bbs", "link.bbs"})
    EXPECT_EQ(failureOf([&] { openForWriting(name(other), 2); }), 55) << other;
  EXPECT_FALSE(isOpen(2));
  // The refusal has to come before the file is emptied: channel 1 can still read its line, and the
  // bytes on disk are unchanged.
  EXPECT_EQ(readLine(1).view(), "@NUMBER@");
  closeChannel(1);
  EXPECT_EQ(dir.read("display/SALUTRON.bbs"), "@NUMBER@\r\n");
}

TEST_F(HostFilesTest, SameOutputTwiceIsAlreadyOpen) {
  openForWriting(name("welcome.bbs"), 1);
  writeLine(1, "first");
  // The first open made WELCOME.BBS, so the second name reaches a file that is still being
  // written. The refusal leaves channel 1 working, and its line arrives when it closes.
  EXPECT_EQ(failureOf([&] { openForWriting(name("WELCOME.BBS"), 2); }), 55);
  closeChannel(1);
  EXPECT_EQ(dir.read("WELCOME.BBS"), "first\r\n");
}

TEST_F(HostFilesTest, OneLineReplacesA1000ByteFile) {
  dir.write("welcome.bbs", std::string(1000, 'w'));
  openForWriting(name("WELCOME.BBS"), 2);
  writeLine(2, "X");
  closeChannel(2);
  // The 1,000 old bytes must be gone, not just overwritten at the front. The listing shows that
  // the lower-case file was reused and no WELCOME.BBS made beside it.
  EXPECT_EQ(dir.read("welcome.bbs"), "X\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"welcome.bbs"});
}

TEST_F(HostFilesTest, LinesLongerThanABlockRoundTrip) {
  std::string lines;
  openForWriting(name("big.txt"), 2);
  for (int i = 0; i < 300; ++i) {
    // Lengths run 0, 37, 74 and so on to 4,995 at i = 135, then wrap to 32 at i = 136. That mixes
    // an empty line, short ones and long ones, and the changing letter would show up lines out of
    // order.
    std::string line(37 * i % 5000, static_cast<char>('A' + i % 26));
    writeLine(2, Text(line));
    lines += line + "\r\n";
  }
  closeChannel(2);
  EXPECT_EQ(dir.read("BIG.TXT"), lines);
  openForReading(name("big.txt"), 1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(readLine(1).length(), 37 * i % 5000);
  EXPECT_TRUE(atEnd(1));
}

TEST_F(HostFilesTest, NullDeviceThroughItsPath) {
  openForWriting("/dev/null", 2);
  // Looked up while the channel is open, since closing it takes it out of the table.
  EXPECT_EQ(findChannel(2)->kind, ChannelKind::pathDevice);
  writeLine(2, "gone");
  closeChannel(2);
  // Only files are read: a device behind a path is refused.
  EXPECT_EQ(failureOf([] { openForReading("/DEV/NULL", 1); }), 75);
}

TEST_F(HostFilesTest, FullDiskKeepsWhatFitAndReleasesTheChannel) {
  dir.write("OUT.TXT", std::string(5000, 'o'));
  int status = statusOfChild(fileSizeLimit(1000), [&] {
    openForWriting(name("out.txt"), 2);
    try {
      // A line is 98 characters with CR and LF, so 100 bytes; the limit of 1,000 is met after
      // exactly ten of the hundred lines. The failure may come from a write or from the close, so
      // both stand inside the try.
      for (int i = 0; i < 100; ++i) writeLine(2, Text(std::string(98, 'n')));
      closeChannel(2);
    } catch (const Failure&) {
      // The channel must already be released when the failure arrives. Exit code 251 reports that
      // it was not; otherwise the failure is raised again, and statusOfChild turns it into the
      // exit status 61.
      if (isOpen(2)) _exit(kChildChannelStillOpen);
      throw;
    }
  });
  EXPECT_EQ(status, 61);
  std::string written;
  for (int i = 0; i < 10; ++i) written += std::string(98, 'n') + "\r\n";
  EXPECT_EQ(dir.read("OUT.TXT"), written);  // the 1,000 bytes that fitted
}

TEST_F(HostFilesTest, FullDiskWhileReplacingLeavesTheOldFile) {
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old, 0640);
  int status = statusOfChild(fileSizeLimit(100), [&] {
    openForReplacing(name("salutron.cfg"), 1);
    writeLine(1, "3");
    writeLine(1, "08:00");
    // With CR and LF the three lines take 3, 7 and 202 bytes, 212 in all, well past the limit of
    // 100.
    writeLine(1, Text(std::string(200, 'P')));
    try {
      closeChannel(1);
    } catch (const Failure&) {
      if (isOpen(1)) _exit(kChildChannelStillOpen);
      throw;
    }
  });
  EXPECT_EQ(status, 61);
  // The old file keeps its bytes and its permissions, and the listing shows that no partly written
  // new file stays beside it.
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  EXPECT_EQ(dir.mode("SALUTRON.CFG"), 0640u);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

TEST_F(HostFilesTest, ReplacementKeepsThePermissionsAndTheLink) {
  std::filesystem::create_directory(dir.file("real"));
  dir.write("real/salutron.cfg", "old\r\n", 0604);
  std::filesystem::create_symlink(dir.file("real/salutron.cfg"), dir.file("SALUTRON.CFG"));
  openForReplacing(name("SALUTRON.CFG"), 1);
  writeLine(1, "new");
  // Nothing reaches the target before the close; until then a reader still sees the old content.
  EXPECT_EQ(dir.read("real/salutron.cfg"), "old\r\n");
  closeChannel(1);
  EXPECT_EQ(dir.read("real/salutron.cfg"), "new\r\n");
  EXPECT_EQ(dir.mode("real/salutron.cfg"), 0604u);
  // Putting the new file in place under the link's own name would have turned the link into a
  // plain file and left real/salutron.cfg old.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("SALUTRON.CFG")));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"SALUTRON.CFG", "real"}));
  EXPECT_EQ(std::filesystem::directory_iterator(dir.file("real"))->path().filename(), "salutron.cfg");
}

TEST_F(HostFilesTest, ReplacementAbandonedAtTheEndOfARunLeavesNoTrace) {
  dir.write("SALUTRON.CFG", "old\r\n");
  openForReplacing(name("SALUTRON.CFG"), 1);
  writeLine(1, "new");
  // Unlike closeChannel, closing all channels does not complete a replacement: the new content is
  // dropped and the old file stays.
  closeAllChannels();
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "old\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

// Root passes every permission check, so these run as "nobody" in a child.
class UnprivilegedTest : public HostFilesTest {
 protected:
  void SetUp() override {
    // Only root can switch to another user, so without it the whole test is skipped before its
    // body runs.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  }
  int asNobody(std::function<void()> body) {
    int status = statusOfChild(dropPrivileges, body);
    // GTEST_SKIP returns from the function it stands in and cannot be used in one that returns a
    // value, so the flag lets the test body do the skipping. Privileges are dropped in the child
    // only, leaving the parent root for the next case.
    if (status == kChildCannotDropPrivileges) skipped_ = true;
    return status;
  }
  bool skipped_ = false;
};

TEST_F(UnprivilegedTest, RefusedPermissionsAreAccessErrors) {
  dir.write("PRIVATE.TXT", "secret\r\n", 0600);
  dir.write("READONLY.TXT", "keep\r\n", 0644);
  std::filesystem::create_directory(dir.file("CLOSED"));
  // Set explicitly because the mode a new directory gets depends on the umask; 0700 keeps everyone
  // but root out.
  chmod(dir.file("CLOSED").c_str(), 0700);
  struct Case {
    const char* what;
    std::function<void()> open;
    int failure;
  } cases[] = {
      {"read a file of another user", [&] { openForReading(name("private.txt"), 1); }, 75},
      {"write a read-only file", [&] { openForWriting(name("readonly.txt"), 2); }, 75},
      {"make a file in a directory of another user", [&] { openForWriting(name("new.txt"), 2); }, 75},
      {"pass a closed directory", [&] { openForReading(name("closed/x.txt"), 1); }, 75},
  };
  for (const Case& c : cases) {
    int status = asNobody(c.open);
    if (skipped_) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(status, c.failure) << c.what;
  }
  // Checked by the parent, still root: the refused opens neither emptied the read-only file nor
  // made a new one.
  EXPECT_EQ(dir.read("READONLY.TXT"), "keep\r\n");
  EXPECT_FALSE(dir.exists("NEW.TXT"));
}

TEST_F(UnprivilegedTest, ReplacementWhereNoNewFileCanBeMadeLeavesTheOldFile) {
  const std::string old = "917\r\n23:59\r\nC:\\OLD\\\r\n";
  dir.write("SALUTRON.CFG", old, 0666);  // nobody may write it, but not the directory
  int status = asNobody([&] {
    // Writing into the old file directly would be permitted here, so this shows that a replacement
    // does not fall back to that when its new file cannot be made; it fails with 75.
    openForReplacing(name("SALUTRON.CFG"), 1);
    writeLine(1, "3");
    closeChannel(1);
  });
  if (skipped_) GTEST_SKIP() << "cannot become nobody here";
  EXPECT_EQ(status, 75);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
  EXPECT_EQ(dir.mode("SALUTRON.CFG"), 0666u);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"SALUTRON.CFG"});
}

}  // namespace
}  // namespace salutron::testing
