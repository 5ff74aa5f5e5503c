// Opening for replacing: the lines go to a new file that takes the old one's
// place only when the channel closes without a failure.
#include <gtest/gtest.h>

#include <string>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

// Each line differs from the one writeSettings puts in its place, so a partly replaced file cannot
// pass for the old one.
const std::string kOld = "917\r\n23:59\r\nC:\\OLD\\\r\n";

// The directory starts with a single entry, so a new file left behind shows up as a second one.
class ReplaceTest : public MemoryFilesTest {
 protected:
  ReplaceTest() {
    host.cwd = "/bbs";
    host.addFile("/bbs/SALUTRON.CFG", kOld, 0640);
  }
  // Leaves channel 1 open; the test decides whether the new file is committed or abandoned.
  void writeSettings() {
    openForReplacing("SALUTRON.CFG", 1);
    writeLine(1, "3");
    writeLine(1, "08:00");
    writeLine(1, "C:\\NEW\\");
  }
  void expectOldFileAlone() {
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").bytes, kOld);
    EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").mode, 0640u);
    EXPECT_EQ(host.entriesIn("/bbs"), 1u);
    EXPECT_FALSE(isOpen(1));
    EXPECT_EQ(host.openHandles(), 0u);
  }
};

TEST_F(ReplaceTest, ClosingPutsTheNewFileInPlaceWithTheOldPermissions) {
  writeSettings();
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").bytes, kOld);  // nothing visible before the close
  closeChannel(1);
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").bytes, "3\r\n08:00\r\nC:\\NEW\\\r\n");
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").mode, 0640u);
  EXPECT_EQ(host.entriesIn("/bbs"), 1u);
  // The old file is never cut and rewritten in place.
  EXPECT_EQ(host.cuts, 0);
}

// No entry matches, so the file is made under the upper case prepared spelling, not as written.
TEST_F(ReplaceTest, MissingFileIsMadeUnderItsPreparedName) {
  openForReplacing("new.cfg", 1);
  writeLine(1, "x");
  closeChannel(1);
  EXPECT_EQ(host.node("/bbs/NEW.CFG").bytes, "x\r\n");
}

// The lines take 3 + 7 + 9 = 19 bytes and only 10 are left; the failure comes out at the close.
TEST_F(ReplaceTest, FullDiskLeavesTheOldFile) {
  host.spaceLeft = 10;
  writeSettings();
  EXPECT_EQ(failureOf([] { closeChannel(1); }), 61);
  expectOldFileAlone();
}

// 600 bytes do not fit the 512 byte buffer, so the transfer is refused within writeLine. That
// failure alone drops the channel and its new file.
TEST_F(ReplaceTest, RefusedTransferLeavesTheOldFile) {
  host.blockSize = 512;
  openForReplacing("SALUTRON.CFG", 1);
  host.writeRefusal = FileRefusal::accessDenied;
  EXPECT_EQ(failureOf([] { writeLine(1, Text(std::string(600, 'p'))); }), 75);
  expectOldFileAlone();
}

TEST_F(ReplaceTest, RefusedCommitLeavesTheOldFile) {
  writeSettings();
  host.commitRefusal = FileRefusal::writeProtected;
  EXPECT_EQ(failureOf([] { closeChannel(1); }), 70);
  expectOldFileAlone();
}

TEST_F(ReplaceTest, NewFileThatCannotBeMadeLeavesTheOldFile) {
  host.createRefusals["/bbs/SALUTRON.CFG"] = FileRefusal::accessDenied;
  EXPECT_EQ(failureOf([] { openForReplacing("SALUTRON.CFG", 1); }), 75);
  expectOldFileAlone();
}

// The old file is opened for writing before any new file is begun, and that opening is what is
// refused.
TEST_F(ReplaceTest, OldFileThatMayNotBeWrittenIsNotReplaced) {
  host.openRefusals["/bbs/SALUTRON.CFG"] = FileRefusal::accessDenied;
  EXPECT_EQ(failureOf([] { openForReplacing("salutron.cfg", 1); }), 75);
  expectOldFileAlone();
}

TEST_F(ReplaceTest, RunEndingBeforeTheCloseAbandonsTheNewFile) {
  writeSettings();
  closeAllChannels();
  expectOldFileAlone();
}

// pathChannel makes this a pathDevice, so no replacement is started. Its buffer holds one byte,
// and the line arrives before the close.
TEST_F(ReplaceTest, DeviceBehindTheNameIsWrittenAsItIs) {
  host.addDevice("/dev/tty9");
  openForReplacing("/dev/tty9", 1);
  writeLine(1, "line");
  EXPECT_EQ(host.node("/dev/tty9").bytes, "line\r\n");
  closeChannel(1);
  EXPECT_EQ(host.entriesIn("/dev"), 1u);
}

}  // namespace
}  // namespace salutron::testing
