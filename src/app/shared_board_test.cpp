// Whole generation and set-up runs on in-memory files, a fixed clock and a
// redirected console: what a board shared by several nodes must survive.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/generate.h"
#include "config/setup.h"
#include "console/fake_console.h"
#include "platform/fixed_clock.h"
#include "textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

const std::string kConfig = "7\r\n10:00\r\nDISPLAY\\\r\n";

class SharedBoardRunTest : public MemoryFilesTest {
 protected:
  SharedBoardRunTest() {
    host.cwd = "/bbs";
    host.addFile("/bbs/SALUTRON.CFG", kConfig, 0664);
    host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "@NUMBER@\r\n");
    host.addFile("/bbs/DISPLAY/SALUTRON.ans", "@NUMBER@\r\n");
  }
  FailureCode generate(const char* first = "A.BBS", const char* second = "A.ANS") {
    return failureOf([&] { runGenerate(OutputNames{first, second}); });
  }
  FailureCode setUp() {
    console.keys.feed("1\r12:00\rDISPLAY\r");
    return failureOf([] { runSetup(); });
  }
  const std::string& config() { return host.node("/bbs/SALUTRON.CFG").bytes; }

  FixedClock clock{{11, 30, 0, 0}};
  ScopedClock scopedClock{clock};
  FakeConsole console{false, false, false};
};

TEST_F(SharedBoardRunTest, RunAdvancesUnderTheLock) {
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.writesUnderLock, 1);  // the configuration; the outputs come after
  EXPECT_EQ(host.writes, 3);
  EXPECT_FALSE(host.lockedPath);
}

TEST_F(SharedBoardRunTest, SetUpWritesUnderTheLock) {
  EXPECT_EQ(setUp(), 0);
  EXPECT_EQ(config(), "1\r\n12:00\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.writesUnderLock, 1);
  EXPECT_EQ(host.writes, 1);
}

TEST_F(SharedBoardRunTest, LockKeptElsewhereFailsEitherModeAfterThirtySeconds) {
  host.lockHeldElsewhereUntil = UINT64_MAX;
  EXPECT_EQ(generate(), 70);
  EXPECT_EQ(setUp(), 70);
  EXPECT_EQ(config(), kConfig);
  EXPECT_FALSE(host.exists("/bbs/A.BBS"));
  EXPECT_EQ(host.entriesIn("/bbs"), 2u);  // the configuration and DISPLAY
}

TEST_F(SharedBoardRunTest, OutputOntoTheConfigurationIsRefusedBeforeTheCount) {
  for (auto [first, second] : {std::pair{"SALUTRON.CFG", "A.ANS"}, {"A.BBS", "salutron.cfg"},
                               {"A.BBS", ".\\SALUTRON.CFG"}}) {
    SCOPED_TRACE(std::string(first) + " " + second);
    EXPECT_EQ(generate(first, second), 55);
    EXPECT_EQ(config(), kConfig);
    EXPECT_FALSE(host.exists("/bbs/A.BBS"));
  }
}

TEST_F(SharedBoardRunTest, ConfigurationThatIsNoFileFailsWithoutWaiting) {
  host.addFifo("/bbs/SALUTRON.CFG");
  EXPECT_EQ(generate(), 75);
  host.addDevice("/bbs/SALUTRON.CFG", std::string(100000, '\0'));
  EXPECT_EQ(generate(), 75);
  EXPECT_EQ(host.lockTries, 0);
  EXPECT_EQ(host.reads, 0);
}

TEST_F(SharedBoardRunTest, TemplateThatIsNoFileFails) {
  host.addFifo("/bbs/DISPLAY/SALUTRON.bbs");
  EXPECT_EQ(generate(), 75);
  host.addFile("/bbs/DISPLAY/SALUTRON.bbs", "x\r\n");
  host.addDevice("/bbs/DISPLAY/SALUTRON.ans", std::string(100000, '\0'));
  EXPECT_EQ(generate(), 75);
  EXPECT_EQ(host.node("/bbs/A.BBS").bytes, "x\r\n");
  EXPECT_FALSE(host.exists("/bbs/A.ANS"));
}

TEST_F(SharedBoardRunTest, FailedDirectorySyncAfterTheRenameIsReported) {
  host.directorySyncRefusal = FileRefusal::deviceIo;
  EXPECT_EQ(generate(), 57);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");  // renamed, but it may not last
  EXPECT_FALSE(host.exists("/bbs/A.BBS"));
}

TEST_F(SharedBoardRunTest, FileThatCannotKeepItsAttributesIsRewrittenInPlace) {
  host.keepsAttributes = false;
  std::uint64_t id = host.node("/bbs/SALUTRON.CFG").id;
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").id, id);
  EXPECT_EQ(host.node("/bbs/SALUTRON.CFG").mode, 0664u);
  EXPECT_FALSE(host.exists("/bbs/.SALUTRON.CFG.new"));
}

TEST_F(SharedBoardRunTest, ReplacementLeftByAKilledRunIsReused) {
  host.addFile("/bbs/.SALUTRON.CFG.new", "99\r\n");
  EXPECT_EQ(generate(), 0);
  EXPECT_EQ(config(), "8\r\n11:30\r\nDISPLAY\\\r\n");
  EXPECT_FALSE(host.exists("/bbs/.SALUTRON.CFG.new"));
}

}  // namespace
}  // namespace salutron::testing
