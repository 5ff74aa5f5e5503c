// Closing channels, one or all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

using namespace std::string_literals;

TEST_F(MemoryFilesTest, OpeningForWritingAndClosingEmptiesAnExistingFile) {
  host.addFile("/OUT.TXT", "old\r\n");
  openForWriting("\\OUT.TXT", 2);
  closeChannel(2);
  EXPECT_EQ(host.node("/OUT.TXT").bytes, "");
}

TEST_F(MemoryFilesTest, RefusedTransferAtCloseReleasesTheChannel) {
  openForWriting("\\OUT.TXT", 2);
  writeLine(2, "x");
  host.writeRefusal = FileRefusal::sharingConflict;
  EXPECT_EQ(failureOf([] { closeChannel(2); }), 70);
  EXPECT_FALSE(isOpen(2));
  EXPECT_EQ(host.openHandles(), 0u);
}

TEST_F(MemoryFilesTest, ClosingAllTransfersEveryBufferEvenAfterAFailingOne) {
  host.addFile("/A.TXT", "");
  openForWriting("\\A.TXT", 1);
  openForWriting("\\B.TXT", 2);
  writeLine(1, "first");
  writeLine(2, "second");
  host.openRefusals.clear();
  // Channel 1's transfer is refused; the loop at the end of a failed run
  // reports it and calls again until every channel is gone.
  host.writeRefusal = FileRefusal::accessDenied;
  EXPECT_EQ(failureOf([] { closeAllChannels(); }), 75);
  host.writeRefusal = FileRefusal::none;
  EXPECT_FALSE(isOpen(1));
  EXPECT_TRUE(isOpen(2));
  EXPECT_EQ(failureOf([] { closeAllChannels(); }), 0);
  EXPECT_TRUE(channelTable().empty());
  EXPECT_EQ(host.node("/B.TXT").bytes, "second\r\n");
  EXPECT_EQ(host.openHandles(), 0u);
}

}  // namespace
}  // namespace salutron::testing
