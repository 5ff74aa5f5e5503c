// What other users can and cannot do to a board: the sysop (4500) owns it,
// a member (4501) of its group (4502) may write it, a stranger (4503) may
// read it. Each run is a child dropped to that user; root runs as itself.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <ctime>
#include <string>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {
namespace {

constexpr int kSysop = 4500;
constexpr int kMember = 4501;
constexpr int kBoardGroup = 4502;
constexpr int kStranger = 4503;

const std::string kSecret = "root only\r\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

void own(const std::string& path, int uid, int gid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  if (mode != 0) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Runs `work` in a child dropped to `uid`, a member of the board's group, as
// that user would; whether it succeeded.
template <typename Work>
bool asUser(int uid, Work work) {
  pid_t child = fork();
  if (child == 0) {
    gid_t group = kBoardGroup;
    if (setgroups(1, &group) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A link made by `uid`, as that user would make it.
void plantLink(const std::string& target, const std::string& path, int uid) {
  std::remove(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(lchown(path.c_str(), uid, uid), 0);
}

// The sysop's board, group-writable for the members and sticky, with the
// sysop's home beside it holding files only he may write.
class OtherUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    own(top.path(), 0, 0, 0755);
    ASSERT_EQ(mkdir(board().c_str(), 01775), 0);
    ASSERT_EQ(mkdir(home().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((board() + "/DISPLAY").c_str(), 0755), 0);
    top.write("board/SALUTRON.CFG", "7\r\n10:00\r\nDISPLAY\\\r\n");
    top.write("board/DISPLAY/SALUTRON.bbs", "@NUMBER@\r\n");
    top.write("board/DISPLAY/SALUTRON.ans", "\r\n");
    top.write("home/victim", "the sysop's own\r\n");
    top.write("secret", kSecret);
    own(board(), kSysop, kBoardGroup, 01775);  // sticky: no member may rename another's file
    own(board() + "/DISPLAY", kSysop, kBoardGroup, 0755);
    own(board() + "/SALUTRON.CFG", kSysop, kBoardGroup, 0664);
    own(board() + "/DISPLAY/SALUTRON.bbs", kSysop, kBoardGroup, 0644);
    own(board() + "/DISPLAY/SALUTRON.ans", kSysop, kBoardGroup, 0644);
    own(home(), kSysop, kSysop, 0755);
    own(home() + "/victim", kSysop, kSysop, 0644);
    own(top.file("secret"), 0, 0, 0600);
  }
  std::string board() const { return top.file("board"); }
  std::string home() const { return top.file("home"); }
  std::string config() const { return top.read("board/SALUTRON.CFG"); }

  // The set-up as `uid`, answering the three questions.
  RunResult runInit(int uid, const std::string& directory = "") const {
    return runSalutron({.args = {"/INIT"},
                        .input = "7\r\n10:00\r\nDISPLAY\r\n",
                        .directory = directory.empty() ? board() : directory,
                        .uid = uid,
                        .gid = uid,
                        .groups = {kBoardGroup},
                        .timeLimit = 20});
  }

  // The sysop's call under `tracer` (strace, holding it at a system call).
  RunResult sysopCallUnder(std::vector<std::string> tracer) const {
    return runSalutron({.args = {"NODE1.BBS", "NODE1.ANS"},
                        .closedInput = true,
                        .directory = board(),
                        .env = {leakCheckOff()},
                        .uid = kSysop,
                        .gid = kSysop,
                        .groups = {kBoardGroup},
                        .timeLimit = 30,
                        .tracer = std::move(tracer)});
  }

  // A call as `uid` (-1: root itself).
  RunResult call(int uid, const std::string& first = "NODE1.BBS", const std::string& second = "NODE1.ANS") const {
    RunOptions options{.args = {first, second}, .closedInput = true, .directory = board(), .timeLimit = 20};
    if (uid >= 0) {
      options.uid = uid;
      options.gid = uid;
      options.groups = {kBoardGroup};
    }
    return runSalutron(options);
  }

  ScratchDirectory top;
};

// A member's link turns no run's writing onto a file he could not write;
// the sysop's own links keep working.
TEST_F(OtherUsersTest, LinksOfAnotherUserAreNotFollowed) {
  plantLink(home() + "/victim", board() + "/NODE1.BBS", kMember);
  for (int runner : {kSysop, -1}) {
    SCOPED_TRACE(runner);
    RunResult run = call(runner);
    EXPECT_EQ(run.status, 70) << run.out;
    EXPECT_EQ(top.read("home/victim"), "the sysop's own\r\n");
  }
  std::remove((board() + "/NODE1.BBS").c_str());
  ASSERT_EQ(rename((board() + "/SALUTRON.CFG").c_str(), (board() + "/OLD.CFG").c_str()), 0);
  plantLink(home() + "/victim", board() + "/SALUTRON.CFG", kMember);
  RunResult refused = call(kSysop);
  EXPECT_EQ(refused.status, 70);
  EXPECT_EQ(refused.err.rfind("salutron: " + board() + "/SALUTRON.CFG: ", 0), 0u) << refused.err;
  EXPECT_EQ(top.read("home/victim"), "the sysop's own\r\n");

  std::remove((board() + "/SALUTRON.CFG").c_str());
  ASSERT_EQ(rename((board() + "/OLD.CFG").c_str(), (board() + "/SALUTRON.CFG").c_str()), 0);
  plantLink(home() + "/mine", board() + "/NODE2.BBS", kSysop);
  EXPECT_EQ(call(kSysop, "NODE2.BBS", "NODE2.ANS").status, 0);
  // The refused outputs were found before the count: none was spent.
  EXPECT_EQ(top.read("home/mine"), "8th\r\n");
}

// Root acts for the call as the configuration's owner: a member who points
// the template directory at his own links to a root-only file gets nothing,
// and what the run makes belongs to the sysop.
TEST_F(OtherUsersTest, RootActsAsTheConfigurationsOwner) {
  ASSERT_EQ(mkdir(top.file("links").c_str(), 0755), 0);
  own(top.file("links"), kMember, kMember, 0755);
  plantLink(top.file("secret"), top.file("links/SALUTRON.bbs"), kMember);
  top.write("board/SALUTRON.CFG", "7\r\n10:00\r\n" + top.file("links") + "/\r\n", 0664);
  RunResult run = call(-1);
  EXPECT_EQ(run.status, 70) << run.out << run.err;  // the member's link is not followed at all
  EXPECT_EQ(top.read("board/NODE1.BBS").find("root only"), std::string::npos);

  top.write("board/SALUTRON.CFG", "7\r\n10:00\r\nDISPLAY\\\r\n", 0664);
  ASSERT_EQ(call(-1).status, 0);
  struct stat made {};
  ASSERT_EQ(stat((board() + "/NODE1.ANS").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, static_cast<uid_t>(kSysop));
  ASSERT_EQ(stat((board() + "/SALUTRON.LCK").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, static_cast<uid_t>(kSysop));
}

// A board root owns itself is used as root only while nobody else may
// change it, as sshd's StrictModes has it.
TEST_F(OtherUsersTest, RootRefusesItsOwnBoardThatOthersMayChange) {
  own(board() + "/SALUTRON.CFG", 0, kBoardGroup, 0664);
  EXPECT_EQ(call(-1).status, 75);
  own(board() + "/SALUTRON.CFG", 0, 0, 0644);
  EXPECT_EQ(call(-1).status, 75);  // the directory is still the group's
  own(board(), 0, 0, 0755);
  EXPECT_EQ(call(-1).status, 0);
  EXPECT_EQ(config().substr(0, 3), "8\r\n");
}

// A member swapping a directory on the way for his link, over and over,
// never gets a run to write through the link.
TEST_F(OtherUsersTest, ADirectorySwappedForALinkIsNeverPassedThrough) {
  ASSERT_EQ(mkdir((home() + "/private").c_str(), 0755), 0);
  own(home() + "/private", kSysop, kSysop, 0755);
  ASSERT_EQ(mkdir((board() + "/OUT").c_str(), 0777), 0);
  own(board() + "/OUT", kMember, kMember, 0777);
  plantLink(home() + "/private", board() + "/SWAP", kMember);
  pid_t swapper = fork();
  if (swapper == 0) {
    gid_t group = kBoardGroup;
    if (setgroups(1, &group) != 0 || setgid(kMember) != 0 || setuid(kMember) != 0) _exit(1);
    const std::string out = board() + "/OUT", swap = board() + "/SWAP";
    for (;;)
      if (syscall(SYS_renameat2, AT_FDCWD, out.c_str(), AT_FDCWD, swap.c_str(), 2 /* RENAME_EXCHANGE */) != 0) _exit(2);
  }
  ASSERT_GT(swapper, 0);
  int written = 0;
  for (int run = 0; run < 400; ++run) {
    RunResult result = call(kSysop, "OUT\\NODE1.BBS", "OUT\\NODE1.ANS");
    written += result.status == 0;
  }
  kill(swapper, SIGKILL);
  int status = 0;
  waitpid(swapper, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper stopped swapping";
  EXPECT_EQ(namesIn(home() + "/private"), std::vector<std::string>{});
  EXPECT_GT(written, 0);  // the race was run, not refused from the start
}

// A member who may write the board's parent swaps the board for a directory
// of his own, with his link to the sysop's file under the output's name,
// while a call of the sysop's waits just after it started: the call goes on
// in the board it was started in.
TEST_F(OtherUsersTest, ABoardSwappedAfterTheCallStartedIsNotTheOneItUses) {
  own(top.path(), 0, kBoardGroup, 0775);
  const std::string real = top.file("board.real");
  pid_t swapper = fork();
  if (swapper == 0) {
    gid_t group = kBoardGroup;
    if (setgroups(1, &group) != 0 || setgid(kMember) != 0 || setuid(kMember) != 0) _exit(1);
    usleep(1'000'000);  // the call is in its delayed getcwd by now
    // Open to the sysop, so that a call that went in would get as far as the link.
    if (rename(board().c_str(), real.c_str()) != 0 || mkdir(board().c_str(), 0755) != 0 ||
        chmod(board().c_str(), 0777) != 0 || mkdir((board() + "/DISPLAY").c_str(), 0755) != 0)
      _exit(2);
    top.write("board/SALUTRON.CFG", "70\r\n10:00\r\nDISPLAY\\\r\n", 0666);
    top.write("board/DISPLAY/SALUTRON.bbs", "the member's\r\n");
    top.write("board/DISPLAY/SALUTRON.ans", "the member's\r\n");
    _exit(symlink((home() + "/victim").c_str(), (board() + "/NODE1.BBS").c_str()) == 0 ? 0 : 3);
  }
  ASSERT_GT(swapper, 0);
  RunResult run = sysopCallUnder(
      {"strace", "-qq", "-o", "/dev/null", "-e", "trace=getcwd", "-e", "inject=getcwd:delay_exit=3000000"});
  int status = 0;
  ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swap was not made";
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(top.read("home/victim"), "the sysop's own\r\n");
  EXPECT_EQ(top.read("board.real/SALUTRON.CFG").substr(0, 3), "8\r\n");
  EXPECT_EQ(top.read("board.real/NODE1.BBS"), "8th\r\n");
  EXPECT_EQ(config().substr(0, 4), "70\r\n");  // the member's, untouched
}

// Names another user planted where a run makes its new configuration (the
// sysop's own name on this host) fail nobody and are left as they are.
TEST_F(OtherUsersTest, PlantedReplacementNamesFailNobody) {
  own(board(), 0, kBoardGroup, 01775);  // sticky, and not the sysop's: a member's names stay his
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string planted = board() + "/.SALUTRON.CFG." + std::string(host, std::strcspn(host, ".")).substr(0, 24) +
                              "." + std::to_string(kSysop) + ".new";
  struct Case {
    const char* what;
    void (*plant)(const std::string& path, const std::string& victim);
  } cases[] = {
      {"file",
       [](const std::string& p, const std::string&) {
         int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
         close(fd);
       }},
      {"directory", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0755); }},
      {"fifo", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0666); }},
      {"link", [](const std::string& p, const std::string& victim) { symlink(victim.c_str(), p.c_str()); }},
  };
  int number = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(planted, home() + "/victim");
    lchown(planted.c_str(), kMember, kMember);
    RunResult run = call(kSysop);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(config().substr(0, config().find('\r')), std::to_string(++number));
    EXPECT_EQ(top.read("home/victim"), "the sysop's own\r\n");
    struct stat status {};
    EXPECT_EQ(lstat(planted.c_str(), &status), 0);  // another user's, left alone
    if (S_ISDIR(status.st_mode))
      rmdir(planted.c_str());
    else
      std::remove(planted.c_str());
  }
  // Nothing else is left behind.
  for (const std::string& name : namesIn(board()))
    EXPECT_TRUE(name == "SALUTRON.CFG" || name == "SALUTRON.LCK" || name == "DISPLAY" || name.rfind("NODE1.", 0) == 0)
        << name;
}

// A member points line 3 at a folder of his own whose templates are his
// links (or, where fs.protected_hardlinks is off, second names he made) to
// the sysop's secret and the call's own environment: neither the sysop's
// call nor root's reads a byte through them, and the line on standard
// error names the link and its owner.
TEST_F(OtherUsersTest, AMembersFolderOfLinksSteersNoCall) {
  top.write("home/id_secret", "the sysop's key\r\n", 0600);
  own(home() + "/id_secret", kSysop, kSysop, 0600);
  ASSERT_EQ(mkdir(top.file("links").c_str(), 0755), 0);
  own(top.file("links"), kMember, kMember, 0755);
  top.write("board/SALUTRON.CFG", "7\r\n10:00\r\n" + top.file("links") + "/\r\n", 0664);
  const struct {
    const char* what;
    bool hard;
    const char* said;
  } kinds[] = {
      {"symbolic links", false, "/links/SALUTRON.bbs: a symbolic link of uid 4501, not followed"},
      {"hard links", true, "/links/SALUTRON.bbs: a second name (hard link) of a file of uid 4500"},
  };
  for (const auto& kind : kinds) {
    for (const char* name : {"SALUTRON.bbs", "SALUTRON.ans"})
      std::remove(top.file(std::string("links/") + name).c_str());
    if (kind.hard) {
      ASSERT_EQ(link((home() + "/id_secret").c_str(), top.file("links/SALUTRON.bbs").c_str()), 0);
      ASSERT_EQ(link((home() + "/id_secret").c_str(), top.file("links/SALUTRON.ans").c_str()), 0);
    } else {
      plantLink(home() + "/id_secret", top.file("links/SALUTRON.bbs"), kMember);
      plantLink("/proc/self/environ", top.file("links/SALUTRON.ans"), kMember);
    }
    for (int runner : {kSysop, -1}) {
      SCOPED_TRACE(std::string(kind.what) + (runner < 0 ? ", root's call" : ", the sysop's call"));
      std::remove((board() + "/NODE1.BBS").c_str());
      RunResult run = call(runner);
      EXPECT_EQ(run.status, 70) << run.err;
      EXPECT_NE(run.err.find(kind.said), std::string::npos) << run.err;
      EXPECT_FALSE(top.exists("board/NODE1.ANS"));
      EXPECT_EQ(top.read("board/NODE1.BBS"), "");
    }
  }
}

// Root's own board, with a template folder and an output folder that a
// member owns: his links in them reach neither /etc/shadow nor root's file,
// and the output's is found before the counter moves.
TEST_F(OtherUsersTest, RootsBoardWithAMembersFoldersReachesNothingOfRoots) {
  top.write("victim", "root's own\r\n", 0600);
  own(board(), 0, 0, 0755);
  own(board() + "/SALUTRON.CFG", 0, 0, 0644);
  own(board() + "/DISPLAY", kMember, kMember, 0755);
  ASSERT_EQ(mkdir((board() + "/NODES").c_str(), 0755), 0);
  own(board() + "/NODES", kMember, kMember, 0755);
  plantLink(top.file("victim"), board() + "/NODES/N1.BBS", kMember);
  RunResult output = call(-1, "NODES\\N1.BBS", "NODES\\N1.ANS");
  EXPECT_EQ(output.status, 70) << output.err;
  EXPECT_NE(output.err.find("/NODES/N1.BBS: a symbolic link of uid 4501"), std::string::npos) << output.err;
  EXPECT_EQ(top.read("victim"), "root's own\r\n");
  EXPECT_EQ(config().substr(0, 3), "7\r\n");  // before the count

  plantLink("/etc/shadow", board() + "/DISPLAY/SALUTRON.bbs", kMember);
  RunResult display = call(-1);
  EXPECT_EQ(display.status, 70) << display.err;
  EXPECT_NE(display.err.find("/DISPLAY/SALUTRON.bbs: a symbolic link of uid 4501"), std::string::npos) << display.err;
  EXPECT_EQ(top.read("board/NODE1.BBS"), "");
}

// A second name another user made of the sysop's file, beside the board's
// outputs: the sysop's call never writes through it.
TEST_F(OtherUsersTest, ASecondNameOfTheSysopsFileIsNoOutput) {
  ASSERT_EQ(link((home() + "/victim").c_str(), (board() + "/NODE1.BBS").c_str()), 0);
  RunResult run = call(kSysop);
  EXPECT_EQ(run.status, 70) << run.err;
  EXPECT_NE(run.err.find("a second name (hard link) of a file of uid 4500"), std::string::npos) << run.err;
  EXPECT_EQ(top.read("home/victim"), "the sysop's own\r\n");
  EXPECT_EQ(config().substr(0, 3), "7\r\n");
}

// A board directory others than the board's users may write fails the
// set-up and every call before anything is read or written, with a line
// that names the directory, its owner and mode; what a stranger planted
// there is left as it was.
TEST_F(OtherUsersTest, ABoardDirectoryOthersMayWriteIsRefused) {
  const struct {
    const char* what;
    int owner;
    int group;
    mode_t mode;
    int planter;  // whose configuration stands there
  } boards[] = {
      {"world-writable and sticky", kSysop, kBoardGroup, 01777, kStranger},
      {"world-writable", kSysop, kBoardGroup, 0777, kStranger},
      {"writable by a group not the configuration's", kSysop, kStranger, 0775, kSysop},
      {"a stranger's, holding the sysop's configuration", kStranger, kBoardGroup, 0755, kSysop},
  };
  for (const auto& b : boards) {
    SCOPED_TRACE(b.what);
    own(board(), b.owner, b.group, b.mode);
    std::remove((board() + "/SALUTRON.LCK").c_str());
    top.write("board/SALUTRON.CFG", "70\r\n10:00\r\n/home/stranger/\r\n", 0666);
    own(board() + "/SALUTRON.CFG", b.planter, b.planter, 0666);  // a stranger's: planted before the first set-up
    RunResult setUp = runSalutron({.args = {"/INIT"},
                                   .input = "1\r\n00:00\r\nDISPLAY\r\n",
                                   .directory = board(),
                                   .uid = kSysop,
                                   .gid = kSysop,
                                   .groups = {kBoardGroup},
                                   .timeLimit = 20});
    RunResult run = call(kSysop);
    for (const RunResult* r : {&setUp, &run}) {
      EXPECT_EQ(r->status, 75) << r->err;
      EXPECT_EQ(r->err.rfind("salutron: " + board() + ": the board directory (owner", 0), 0u) << r->err;
      char mode[24];
      snprintf(mode, sizeof mode, "mode %04o", static_cast<unsigned>(b.mode));
      EXPECT_NE(r->err.find(mode), std::string::npos) << r->err;
    }
    EXPECT_EQ(config(), "70\r\n10:00\r\n/home/stranger/\r\n");
    EXPECT_FALSE(top.exists("board/SALUTRON.LCK"));
    EXPECT_FALSE(top.exists("board/NODE1.BBS"));
  }
}

// A member may not date the file he rewrites in place (only its owner may
// set its times): the write dates it by the host's clock, and his day is
// that clock's. A clock of his own a day ahead begins no new day at every
// call, and the file keeps the host's date.
TEST_F(OtherUsersTest, AMembersDayIsTheDayOfTheClockThatDatesHisWrite) {
  // Run as another user under faketime, a sanitized build's allocator asks
  // libfaketime for the time before libfaketime has looked up its own
  // clock, whose look-up allocates: the run deadlocks at its start. The
  // memory-files test of the same rule runs in that build instead.
  if (kSanitized) GTEST_SKIP() << "faketime and the sanitizer's allocator deadlock here";
  time_t now = time(nullptr);
  time_t tomorrow = now + 24 * 60 * 60;
  std::tm parts{};
  gmtime_r(&tomorrow, &parts);
  char ahead[32];
  strftime(ahead, sizeof ahead, "%Y-%m-%d %H:%M:%S", &parts);
  for (const char* expected : {"8", "9", "10"}) {
    RunResult run = runSalutron({.args = {"NODE2.BBS", "NODE2.ANS"},
                                 .closedInput = true,
                                 .directory = board(),
                                 .fakeTime = ahead,
                                 .uid = kMember,
                                 .gid = kMember,
                                 .groups = {kBoardGroup},
                                 .timeLimit = 20});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(config().substr(0, config().find('\r')), expected);
  }
  struct stat status {};
  ASSERT_EQ(stat((board() + "/SALUTRON.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, static_cast<uid_t>(kSysop));  // rewritten in place
  EXPECT_LT(std::abs(status.st_mtime - now), 60);
}

// A stranger may read the board but not hold it up or change it.
TEST_F(OtherUsersTest, AStrangerMayReadButNotChangeTheBoard) {
  ASSERT_EQ(call(kSysop).status, 0);
  RunResult run = runSalutron({.args = {"NODE9.BBS", "NODE9.ANS"},
                               .closedInput = true,
                               .directory = board(),
                               .uid = kStranger,
                               .gid = kStranger,
                               .timeLimit = 20});
  EXPECT_EQ(run.status, 75) << run.out;
  EXPECT_EQ(config().substr(0, 3), "8\r\n");
  int fd = open((board() + "/SALUTRON.LCK").c_str(), O_RDONLY);
  if (fd >= 0) close(fd);
  struct stat lock {};
  ASSERT_EQ(stat((board() + "/SALUTRON.LCK").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 07, 0u);
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// The sysop may write SALUTRON.CFG but not the board's directory, where its
// new file is made: the line on standard error names the directory.
TEST_F(OtherUsersTest, DirectoryThatMayNotBeWrittenIsNamed) {
  top.write("board/SALUTRON.LCK", "");
  own(board() + "/SALUTRON.LCK", kSysop, kBoardGroup, 0660);
  own(board(), 0, kBoardGroup, 0755);
  RunResult run = call(kSysop);
  EXPECT_EQ(run.status, 75) << run.out;
  EXPECT_EQ(run.err, "salutron: " + board() +
                         ": Permission denied: the directory may not be written, and "
                         "SALUTRON.CFG is replaced by a new file made there\n");
  EXPECT_EQ(config(), "7\r\n10:00\r\nDISPLAY\\\r\n");
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// A board directory with the set-gid bit is a group's board: the set-up
// makes SALUTRON.CFG and SALUTRON.LCK the group's to write, whatever the
// umask, so that a member's first call works; every output made there is
// the group's to rewrite, so that the nodes may take turns on one name.
TEST_F(OtherUsersTest, SetGidDirectoryIsAGroupsBoard) {
  std::string group = top.file("group");
  ASSERT_EQ(mkdir(group.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((group + "/DISPLAY").c_str(), 0755), 0);
  top.write("group/DISPLAY/SALUTRON.bbs", "@NUMBER@\r\n");
  top.write("group/DISPLAY/SALUTRON.ans", "\r\n");
  own(group, 0, kBoardGroup, 03775);  // root's: no call may open another's screen with O_CREAT there
  RunOptions setup{.args = {"/INIT"},
                   .input = "0\r\n00:00\r\nDISPLAY\r\n",
                   .directory = group,
                   .uid = kSysop,
                   .gid = kSysop,
                   .groups = {kBoardGroup},
                   .timeLimit = 20};
  RunResult made = runSalutron(setup);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  for (auto [caller, screen] : {std::pair{kMember, "1st\r\n"}, {kSysop, "2nd\r\n"}, {kMember, "3rd\r\n"}}) {
    SCOPED_TRACE(caller);
    RunResult run = runSalutron({.args = {"NODE1.BBS", "NODE1.ANS"},
                                 .closedInput = true,
                                 .directory = group,
                                 .uid = caller,
                                 .gid = caller,
                                 .groups = {kBoardGroup},
                                 .timeLimit = 20});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(top.read("group/NODE1.BBS"), screen);
  }
  for (const char* name : {"SALUTRON.CFG", "SALUTRON.LCK", "NODE1.BBS", "NODE1.ANS"}) {
    struct stat status {};
    ASSERT_EQ(stat((group + "/" + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(kBoardGroup)) << name;
    EXPECT_EQ(status.st_mode & 0077, std::string(name) == "SALUTRON.LCK" ? 060u : 064u) << name;
  }
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

bool writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  bool written =
      fd >= 0 && fchmod(fd, mode) == 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return fd >= 0 && close(fd) == 0 && written;
}

// On a group's board without the sticky bit a member may rename
// SALUTRON.CFG away and put his own in its place, and so become the
// board's owner, whose links are followed: such a board is refused, with
// the cure, before anything is read or written. With the bit he may not.
TEST_F(OtherUsersTest, AGroupsBoardWithoutTheStickyBitIsRefused) {
  top.write("home/private", "the sysop's own\r\n", 0600);
  own(home() + "/private", kSysop, kSysop, 0600);
  own(board(), 0, kBoardGroup, 02775);
  const std::string cfg = board() + "/SALUTRON.CFG", old = board() + "/OLD.CFG";
  ASSERT_TRUE(asUser(kMember, [&] {
    return rename(cfg.c_str(), old.c_str()) == 0 && writeFile(cfg, "7\r\n10:00\r\nDISPLAY\\\r\n", 0664) &&
           symlink((home() + "/private").c_str(), (board() + "/NODE1.BBS").c_str()) == 0;
  }));
  RunResult run = call(kSysop);
  EXPECT_EQ(run.status, 75) << run.err;
  EXPECT_EQ(run.err.rfind("salutron: " + board() + ": the board directory (owner", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("chmod +t " + board()), std::string::npos) << run.err;
  EXPECT_EQ(top.read("home/private"), "the sysop's own\r\n");

  ASSERT_EQ(std::remove((board() + "/NODE1.BBS").c_str()), 0);
  ASSERT_EQ(rename(old.c_str(), cfg.c_str()), 0);
  own(board(), 0, kBoardGroup, 03775);
  EXPECT_FALSE(asUser(kMember, [&] { return rename(cfg.c_str(), old.c_str()) == 0; }));
  RunResult sticky = call(kSysop);
  EXPECT_EQ(sticky.status, 0) << sticky.err;
  EXPECT_EQ(config().substr(0, 3), "8\r\n");
}

// A member who may write the board's parent puts a board of his own in its
// place before the sysop's call: his configuration and lock file, and his
// link under an output's name to the sysop's private file. He is that
// board's owner, but his links reach only what he could write himself:
// the call finds the link before the count and writes nothing through it.
TEST_F(OtherUsersTest, AMembersOwnBoardReachesNothingOfTheSysops) {
  top.write("home/private", "the sysop's own\r\n", 0600);
  own(home() + "/private", kSysop, kSysop, 0600);
  own(top.path(), 0, kBoardGroup, 0775);
  ASSERT_EQ(rename(board().c_str(), top.file("board.real").c_str()), 0);
  ASSERT_EQ(mkdir(board().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((board() + "/DISPLAY").c_str(), 0755), 0);
  top.write("board/SALUTRON.CFG", "70\r\n10:00\r\nDISPLAY\\\r\n", 0664);
  top.write("board/SALUTRON.LCK", "", 0660);
  top.write("board/DISPLAY/SALUTRON.bbs", "the member's\r\n");
  top.write("board/DISPLAY/SALUTRON.ans", "the member's\r\n");
  for (const char* name :
       {"", "/DISPLAY", "/SALUTRON.CFG", "/SALUTRON.LCK", "/DISPLAY/SALUTRON.bbs", "/DISPLAY/SALUTRON.ans"})
    own(board() + name, kMember, kBoardGroup, 0);
  own(board(), kMember, kBoardGroup, 03775);
  plantLink(home() + "/private", board() + "/NODE1.BBS", kMember);
  RunResult run = call(kSysop);
  EXPECT_EQ(run.status, 70) << run.err;
  EXPECT_NE(run.err.find(board() + "/NODE1.BBS"), std::string::npos) << run.err;
  EXPECT_EQ(top.read("home/private"), "the sysop's own\r\n");
  EXPECT_EQ(config().substr(0, 4), "70\r\n");  // found before the count
}

// A member points line 3 at the sysop's private folder. Neither the
// sysop's call nor root's copies its templates into a screen the member
// may read: each fails before the count, naming the folder.
TEST_F(OtherUsersTest, LineThreeAMemberMayWriteReadsOnlyWhatTheMembersMay) {
  const std::string folder = home() + "/private";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  top.write("home/private/SALUTRON.bbs", "the sysop's private art\r\n");
  top.write("home/private/SALUTRON.ans", "the sysop's private art\r\n");
  for (const char* name : {"", "/SALUTRON.bbs", "/SALUTRON.ans"}) own(folder + name, kSysop, kSysop, 0);
  top.write("board/SALUTRON.CFG", "7\r\n10:00\r\n" + folder + "/\r\n", 0664);
  for (int runner : {kSysop, -1}) {
    SCOPED_TRACE(runner < 0 ? "root's call" : "the sysop's call");
    RunResult run = call(runner);
    EXPECT_EQ(run.status, 75) << run.err;
    EXPECT_EQ(run.err.rfind("salutron: " + folder + "/SALUTRON.bbs: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(folder + " (owner "), std::string::npos) << run.err;
    EXPECT_FALSE(top.exists("board/NODE1.BBS"));
    EXPECT_EQ(config().substr(0, 3), "7\r\n");
  }
  own(folder, kSysop, kBoardGroup, 0750);  // the group's to read: the call goes on
  RunResult readable = call(kSysop);
  EXPECT_EQ(readable.status, 0) << readable.err;
  EXPECT_EQ(top.read("board/NODE1.BBS"), "the sysop's private art\r\n");
}

// A set-up gives SALUTRON.CFG its bits itself, whatever the umask: 644, or
// 664 on a group's board. One that others may write all the same is
// refused for every caller, with the cure.
TEST_F(OtherUsersTest, AConfigurationOthersMayWriteIsNeitherMadeNorUsed) {
  const struct {
    const char* what;
    mode_t board, config, lock;
  } boards[] = {{"a private board", 0755, 0644, 0600}, {"a group's board", 03775, 0664, 0660}};
  for (const auto& b : boards) {
    SCOPED_TRACE(b.what);
    own(board(), kSysop, kBoardGroup, b.board);
    std::remove((board() + "/SALUTRON.CFG").c_str());
    std::remove((board() + "/SALUTRON.LCK").c_str());
    mode_t mask = umask(0);
    RunResult made = runInit(kSysop);
    umask(mask);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(top.mode("board/SALUTRON.CFG"), b.config);
    EXPECT_EQ(top.mode("board/SALUTRON.LCK"), b.lock);
  }
  own(board(), kSysop, kBoardGroup, 0755);
  own(board() + "/SALUTRON.CFG", kSysop, kSysop, 0666);
  for (int runner : {kSysop, kMember, -1}) {
    SCOPED_TRACE(runner);
    RunResult run = call(runner);
    EXPECT_EQ(run.status, 75) << run.err;
    EXPECT_EQ(run.err.rfind("salutron: " + board() + "/SALUTRON.CFG: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("chmod o-w " + board() + "/SALUTRON.CFG"), std::string::npos) << run.err;
    EXPECT_EQ(config().substr(0, 3), "7\r\n");
  }
}

// A set-up in a set-gid directory whose group the sysop is not in would
// give that group write on SALUTRON.CFG and SALUTRON.LCK: it is refused,
// with the cure, and makes nothing.
TEST_F(OtherUsersTest, ASetUpRefusesASetGidBoardOfAGroupNotTheCallers) {
  std::remove((board() + "/SALUTRON.CFG").c_str());
  own(board(), kSysop, kStranger, 02755);
  RunResult run = runInit(kSysop);
  EXPECT_EQ(run.status, 75) << run.err;
  EXPECT_EQ(run.err.rfind("salutron: " + board() + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("chgrp"), std::string::npos) << run.err;
  EXPECT_FALSE(top.exists("board/SALUTRON.CFG"));
  EXPECT_FALSE(top.exists("board/SALUTRON.LCK"));
}

// A member links the group's SALUTRON.CFG and SALUTRON.LCK, which he may
// write anyway, into a folder of his own: that fails no call.
TEST_F(OtherUsersTest, ASecondNameOfAFileItsMakerMayWriteFailsNoCall) {
  ASSERT_EQ(call(kSysop).status, 0);  // SALUTRON.LCK is made
  ASSERT_EQ(mkdir(top.file("mine").c_str(), 0700), 0);
  own(top.file("mine"), kMember, kMember, 0700);
  ASSERT_TRUE(asUser(kMember, [&] {
    return link((board() + "/SALUTRON.CFG").c_str(), top.file("mine/KEEP.CFG").c_str()) == 0 &&
           link((board() + "/SALUTRON.LCK").c_str(), top.file("mine/KEEP.LCK").c_str()) == 0;
  }));
  for (auto [runner, number] : {std::pair{kMember, "9"}, {kSysop, "10"}, {kMember, "11"}}) {
    SCOPED_TRACE(runner);
    std::string node = runner == kMember ? "NODE2" : "NODE1";  // each his own screens
    RunResult run = call(runner, node + ".BBS", node + ".ANS");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(config().substr(0, config().find('\r')), number);
  }
}

// SALUTRON.LCK a second name of a member's own file, which the board's other
// users may not write (its group is not the board's): the lock file is
// refused, whether or not the caller could open the file behind it, and the
// line says that it is a second name and how to be rid of it, since its
// other names cannot be found from this one.
TEST_F(OtherUsersTest, ALockFileThatIsASecondNameIsToldAsOne) {
  ASSERT_EQ(mkdir(top.file("mine").c_str(), 0700), 0);
  own(top.file("mine"), kMember, kMember, 0700);
  const std::string lock = board() + "/SALUTRON.LCK";
  for (mode_t mode : {0660, 0600}) {
    SCOPED_TRACE(mode);
    top.write("mine/F", "");
    own(top.file("mine/F"), kMember, kSysop, mode);
    ASSERT_EQ(link(top.file("mine/F").c_str(), lock.c_str()), 0);
    RunResult run = call(kSysop);
    EXPECT_EQ(run.status, 70);
    EXPECT_NE(run.err.find(lock + ": a second name (hard link) of a file of uid 4501"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("remove that name (rm " + lock + ")"), std::string::npos) << run.err;
    EXPECT_EQ(config().substr(0, 3), "7\r\n");
    ASSERT_EQ(unlink(lock.c_str()), 0);
    ASSERT_EQ(unlink(top.file("mine/F").c_str()), 0);
  }
}

// A member renames SALUTRON.LCK away and makes a new one while the sysop's
// call holds the lock on the old: another call could then take the new
// one. Just before it commits, the sysop's call finds that the name no
// longer leads to the file it locked, and commits nothing (70).
TEST_F(OtherUsersTest, ACallWhoseLockFileWasReplacedCommitsNothing) {
  top.write("board/SALUTRON.LCK", "");
  own(board() + "/SALUTRON.LCK", kMember, kBoardGroup, 0660);
  // The call waits at its first fsync, that of its new configuration.
  std::future<RunResult> held = std::async(std::launch::async, [&] {
    return sysopCallUnder(
        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=5000000:when=1"});
  });
  auto writing = [&] {
    for (const std::string& name : namesIn(board()))
      if (name.rfind(".SALUTRON.CFG.", 0) == 0) return true;
    return false;
  };
  for (int wait = 0; wait < 2000 && !writing(); ++wait) usleep(10'000);
  ASSERT_TRUE(writing()) << "the call made no new configuration";
  ASSERT_TRUE(asUser(kMember, [&] {
    return rename((board() + "/SALUTRON.LCK").c_str(), (board() + "/OLD.LCK").c_str()) == 0 &&
           writeFile(board() + "/SALUTRON.LCK", "", 0660);
  }));
  RunResult run = held.get();
  EXPECT_EQ(run.status, 70) << run.err;
  EXPECT_NE(run.err.find(board() + "/SALUTRON.CFG"), std::string::npos) << run.err;
  EXPECT_EQ(config().substr(0, 3), "7\r\n");
}

// An output of the member's that the sysop's call may not write, or cannot
// take (the member holds a lease on it), is found before the count: no
// number is spent on it.
TEST_F(OtherUsersTest, AnOutputTheCallCannotTakeIsFoundBeforeTheCount) {
  top.write("board/NODE1.BBS", "the member's\r\n");
  own(board() + "/NODE1.BBS", kMember, kBoardGroup, 0444);
  RunResult readOnly = call(kSysop);
  EXPECT_EQ(readOnly.status, 75) << readOnly.err;
  EXPECT_EQ(config().substr(0, 3), "7\r\n");

  own(board() + "/NODE1.BBS", kMember, kBoardGroup, 0664);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    gid_t group = kBoardGroup;
    if (setgroups(1, &group) != 0 || setgid(kMember) != 0 || setuid(kMember) != 0) _exit(1);
    signal(SIGIO, SIG_IGN);  // told of the call's open, the holder keeps its lease until the kernel breaks it
    int fd = open((board() + "/NODE1.BBS").c_str(), O_RDONLY);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) _exit(2);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  char got = 0;
  bool leased = read(ready[0], &got, 1) == 1;
  close(ready[0]);
  RunResult taken = leased ? call(kSysop) : RunResult{};
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(leased) << "the member could not take a lease";
  EXPECT_EQ(taken.status, 70) << taken.err;
  EXPECT_EQ(config().substr(0, 3), "7\r\n");
}

}  // namespace
}  // namespace salutron::testing
