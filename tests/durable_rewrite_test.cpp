// The configuration's rewrite survives a power cut at any moment: the new
// file is written and synced before it is renamed over the old one, and the
// directory is synced after the rename. Where the writer is a member of a
// group board, who could not give a new file the owner, the old file is
// rewritten in place instead and synced after its last write. Watched from
// outside, with strace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {
namespace {

// One traced call: what it did and to which file (the path behind a
// descriptor, or the last path a rename names).
struct Call {
  std::string name;  // write, fsync, rename, …
  std::string file;  // the path written or synced; for a rename, the target
  std::string from;  // for a rename, the source
};

std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Successful calls of `strace -y` output, in order.
std::vector<Call> tracedCalls(const std::string& path) {
  static const std::regex line(R"(^(\w+)\((.*)\) += (\d+)$)");
  static const std::regex descriptor(R"(^\d+<([^>]*)>)");
  static const std::regex quoted(R"re("([^"]*)")re");
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch parts;
    if (!std::regex_match(text, parts, line)) continue;
    Call call{parts[1], "", ""};
    std::string args = parts[2];
    if (call.name.rfind("rename", 0) == 0) {
      std::vector<std::string> paths;
      for (std::sregex_iterator it(args.begin(), args.end(), quoted), end; it != end; ++it) paths.push_back((*it)[1]);
      if (paths.size() != 2) continue;
      call.from = paths[0];
      call.file = paths[1];
      call.name = "rename";
    } else if (std::smatch fd; std::regex_search(args, fd, descriptor)) {
      call.file = fd[1];
      if (call.name == "pwrite64" || call.name == "writev") call.name = "write";
      if (call.name == "fdatasync") call.name = "fsync";
    }
    calls.push_back(call);
  }
  return calls;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  bool byGroupMember = false;  // a board of another owner's that the caller's group may write
};

constexpr int kBoardOwner = 4600;
constexpr int kGroupMember = 4601;
constexpr int kBoardGroup = 4602;

// The board as a sysop's that the members of its group may write.
void giveToTheGroup(const ScratchDirectory& dir) {
  for (const char* name : {"", "/SALUTRON.CFG", "/D", "/D/SALUTRON.bbs", "/D/SALUTRON.ans"}) {
    std::string path = dir.path() + name;
    ASSERT_EQ(chown(path.c_str(), kBoardOwner, kBoardGroup), 0) << path;
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 01775), 0);  // sticky: no member renames another's file
  ASSERT_EQ(chmod(dir.file("SALUTRON.CFG").c_str(), 0664), 0);
}

// A board counting 7, its templates in D.
void makeBoard(const ScratchDirectory& dir) {
  dir.write("SALUTRON.CFG", "7\r\n00:00\r\nD\\\r\n");
  mkdir(dir.file("D").c_str(), 0755);
  dir.write("D/SALUTRON.bbs", "@NUMBER@\r\n");
  dir.write("D/SALUTRON.ans", "@NUMBER@\r\n");
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class DurableRewriteTest : public ::testing::TestWithParam<Case> {};

TEST_P(DurableRewriteTest, NewFileSyncedBeforeTheRenameAndTheDirectoryAfter) {
  ScratchDirectory dir;
  makeBoard(dir);
  char trace[] = "/tmp/strace-XXXXXX";
  int made = mkstemp(trace);
  ASSERT_GE(made, 0);
  close(made);
  const Case& c = GetParam();
  if (c.byGroupMember) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the board's users";
    giveToTheGroup(dir);
    ASSERT_EQ(chown(trace, kGroupMember, kGroupMember), 0);  // strace runs as the member
  }
  RunResult run = runSalutron({.args = c.args,
                               .input = c.input,
                               .closedInput = c.input.empty(),
                               .directory = dir.path(),
                               .env = {leakCheckOff()},
                               .uid = c.byGroupMember ? kGroupMember : -1,
                               .gid = c.byGroupMember ? kGroupMember : -1,
                               .groups = {kBoardGroup},
                               .timeLimit = 60,
                               .tracer = {"strace", "-qq", "-y", "-o", trace, "-e",
                                          "trace=write,pwrite64,writev,fsync,fdatasync,rename,renameat,renameat2,"
                                          "fchmod,fchown,utimensat"}});
  std::vector<Call> calls = tracedCalls(trace);
  unlink(trace);
  ASSERT_EQ(run.status, 0) << run.out;
  char* real = realpath(dir.path().c_str(), nullptr);
  const std::string board = real;
  free(real);

  if (c.byGroupMember) {
    // No rename onto the configuration; its own last write, then its sync.
    std::size_t lastWrite = calls.size();
    bool syncedAfter = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_FALSE(calls[i].name == "rename" && lastPart(calls[i].file) == "SALUTRON.CFG");
      if (calls[i].file != board + "/SALUTRON.CFG") continue;
      if (calls[i].name == "write") {
        lastWrite = i;
        syncedAfter = false;
      }
      syncedAfter = syncedAfter || (calls[i].name == "fsync" && lastWrite < i);
    }
    ASSERT_LT(lastWrite, calls.size()) << "SALUTRON.CFG not rewritten in place";
    EXPECT_TRUE(syncedAfter) << "SALUTRON.CFG not synced after its rewrite in place";
    struct stat config {};
    ASSERT_EQ(stat(dir.file("SALUTRON.CFG").c_str(), &config), 0);
    EXPECT_EQ(config.st_uid, static_cast<uid_t>(kBoardOwner));
    EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), "8\r\n");
    return;
  }

  std::size_t renamed = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "rename" && lastPart(calls[i].file) == "SALUTRON.CFG") renamed = i;
  ASSERT_LT(renamed, calls.size()) << "no rename onto SALUTRON.CFG";
  const std::string fresh = lastPart(calls[renamed].from);

  // Before the rename: the new file's bytes, its date and bits, then its
  // sync, and nothing changed of it after that.
  std::size_t lastChange = calls.size();
  std::size_t synced = calls.size();
  bool given = false;
  for (std::size_t i = 0; i < renamed; ++i) {
    if (lastPart(calls[i].file) != fresh) continue;
    if (calls[i].name == "fsync") {
      synced = i;
    } else {
      lastChange = i;
      given = given || calls[i].name == "fchmod";
    }
  }
  ASSERT_LT(lastChange, renamed) << "nothing written to " << fresh;
  EXPECT_TRUE(given) << fresh << " not given its bits";
  EXPECT_LT(synced, renamed) << fresh << " not synced before its rename";
  EXPECT_GT(synced, lastChange) << fresh << " changed after its sync";

  // After it: the directory that holds the name.
  bool directorySynced = false;
  for (std::size_t i = renamed + 1; i < calls.size(); ++i)
    directorySynced = directorySynced || (calls[i].name == "fsync" && calls[i].file == board);
  EXPECT_TRUE(directorySynced) << "the board directory is not synced after the rename";
  EXPECT_EQ(dir.read("SALUTRON.CFG").substr(0, 3), c.input.empty() ? "8\r\n" : "5\r\n");
}

// A call whose new file is gone when it renames it in (the next holder of
// the lock removed it, taking the board over while this call stalled) says
// so and fails with 70, its number never shown and nothing of it left.
TEST(DurableRewriteStallTest, NewFileGoneAtTheRenameIsALockTakenOver) {
  ScratchDirectory dir;
  makeBoard(dir);
  RunResult run = runSalutron({.args = {"A.BBS", "A.ANS"},
                               .closedInput = true,
                               .directory = dir.path(),
                               .env = {leakCheckOff()},
                               .timeLimit = 60,
                               .tracer = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                                          "inject=renameat:error=ENOENT:when=1"}});
  EXPECT_EQ(run.status, 70) << run.out << run.err;
  EXPECT_NE(run.err.find("its lock was given to another call"), std::string::npos) << run.err;
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "7\r\n00:00\r\nD\\\r\n");
  EXPECT_FALSE(dir.exists("A.BBS"));
  for (const std::string& name : dir.list()) EXPECT_NE(name.rfind(".SALUTRON.CFG.", 0), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, DurableRewriteTest,
                         ::testing::Values(Case{"Call", {"A.BBS", "A.ANS"}, ""},
                                           Case{"SetUp", {"/INIT"}, "5\r\n00:00\r\nD\r\n"},
                                           Case{"CallOnAGroupBoard", {"A.BBS", "A.ANS"}, "", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace salutron::testing
