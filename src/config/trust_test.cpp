// The rule of trust as a table: the sysop (4500) owns the board, a member
// (4501) of its group (4502) may write it, a stranger (4503) may not, and
// 4504 is a group neither is in.
#include "config/trust.h"

#include <gtest/gtest.h>

namespace salutron::testing {
namespace {

// A user's id doubles as the id of his private group, so described(kSysop, kSysop, 0755) is a
// directory no shared group has a part in. kBoard and kOther appear only as groups.
constexpr std::uint32_t kSysop = 4500, kMember = 4501, kBoard = 4502, kStranger = 4503, kOther = 4504;

// Sets the three fields the rows vary; the rest of HandleInfo keeps its defaults. `permissions` is
// octal and carries the special bits too: 03775 is set-gid (02000) plus sticky (01000) plus 0775.
HandleInfo described(std::uint32_t owner, std::uint32_t group, std::uint32_t permissions) {
  HandleInfo info;
  info.ownerId = owner;
  info.groupId = group;
  info.permissions = permissions;
  return info;
}

// Both arguments of judgeBoard in one value, so that a table row can hold a whole call.
struct Facts {
  BoardDescription board;
  bool settingUp;
};

// Every caller but the stranger is in his own group and in kBoard, root included. Nobody is in
// kOther, and the foreignSetGroup row depends on that. An empty `config` means that no
// configuration exists yet; the tests pass it only together with `settingUp`.
Facts facts(std::uint32_t caller, HandleInfo directory, std::optional<HandleInfo> config, bool settingUp = false) {
  BoardDescription board;
  board.caller = caller;
  board.callerGroups = {caller, kBoard};
  if (caller == kStranger) board.callerGroups = {kStranger};
  board.directory = directory;
  board.config = config;
  return {board, settingUp};
}

BoardTrust judged(const Facts& facts) { return judgeBoard(facts.board, facts.settingUp); }

// Special bits tell several rows apart: 02775 lacks the sticky bit, 01775 is sticky but belongs to
// kOther, and 02755 is set-gid without being writable by its group. The 02755 directory is refused
// only for a first set-up, whose new configuration would fall to kOther. Once a configuration of
// the sysop's own stands there, a call and a further set-up both pass.
TEST(TrustTest, WhichBoardsACallMayUseAndForWhom) {
  const HandleInfo privateDir = described(kSysop, kSysop, 0755), groupDir = described(kSysop, kBoard, 03775);
  // The group's write bit makes the difference: 0664 puts kBoard among the configuration's
  // writers, 0644 leaves its owner alone.
  const HandleInfo privateConfig = described(kSysop, kSysop, 0644), groupConfig = described(kSysop, kBoard, 0664);
  struct Case {
    const char* what;
    Facts facts;
    // One problem is reported even where two descriptions fit. Root's own board in a
    // group-writable directory could also count as rootsBoardOpen, but its row expects
    // foreignGroupMayWrite, so the order of the checks in judgeBoard matters.
    BoardProblem problem;
    std::uint32_t caller;               // whom the call acts as
    // Empty where the call acts as the configuration's owner. A member's call on the sysop's board
    // has kSysop here, and the sysop's call on a member's board has kMember.
    std::optional<std::uint32_t> user;  // the configuration's other writers
    // Set when the configuration's group may write it, even if that is the owner's private group:
    // 0666 with group kSysop expects kSysop. A first set-up is judged by the file it would make,
    // so the set-gid directory of kBoard gives kBoard although no file exists.
    std::optional<std::uint32_t> group;
  } cases[] = {
      {"the sysop's private board", facts(kSysop, privateDir, privateConfig), BoardProblem::none, kSysop, {}, {}},
      {"a group's board, the sysop's call",
       facts(kSysop, groupDir, groupConfig),
       BoardProblem::none,
       kSysop,
       {},
       kBoard},
      {"a group's board, a member's call", facts(kMember, groupDir, groupConfig), BoardProblem::none, kMember, kSysop,
       kBoard},
      {"a group's board that root owns",
       facts(kSysop, described(0, kBoard, 03775), groupConfig),
       BoardProblem::none,
       kSysop,
       {},
       kBoard},
      {"a group's board without the sticky bit",
       facts(kSysop, described(0, kBoard, 02775), groupConfig),
       BoardProblem::notSticky,
       kSysop,
       {},
       kBoard},
      {"a member's own board, the sysop's call",
       facts(kSysop, described(kMember, kBoard, 03775), described(kMember, kBoard, 0664)), BoardProblem::none, kSysop,
       kMember, kBoard},
      {"world-writable, sticky",
       facts(kSysop, described(kSysop, kBoard, 01777), groupConfig),
       BoardProblem::othersMayWrite,
       kSysop,
       {},
       kBoard},
      {"writable by a group that may not write the configuration",
       facts(kSysop, described(kSysop, kOther, 01775), groupConfig),
       BoardProblem::foreignGroupMayWrite,
       kSysop,
       {},
       kBoard},
      {"a stranger's directory",
       facts(kSysop, described(kStranger, kBoard, 0755), privateConfig),
       BoardProblem::foreignOwner,
       kSysop,
       {},
       {}},
      {"a configuration anyone may write, the sysop's call",
       facts(kSysop, privateDir, described(kSysop, kSysop, 0666)),
       BoardProblem::configOpenToOthers,
       kSysop,
       {},
       kSysop},
      {"a configuration anyone may write, root's call",
       facts(0, privateDir, described(kSysop, kSysop, 0666)),
       BoardProblem::configOpenToOthers,
       kSysop,
       {},
       kSysop},
      {"root on the sysop's board acts as him",
       facts(0, groupDir, groupConfig),
       BoardProblem::none,
       kSysop,
       {},
       kBoard},
      {"root's own board", facts(0, described(0, 0, 0755), described(0, 0, 0644)), BoardProblem::none, 0, {}, {}},
      {"root's own board, its configuration the group's",
       facts(0, described(0, 0, 0755), described(0, kBoard, 0664)),
       BoardProblem::rootsBoardOpen,
       0,
       {},
       kBoard},
      {"root's own board in a group's directory",
       facts(0, described(0, kBoard, 03775), described(0, 0, 0644)),
       BoardProblem::foreignGroupMayWrite,
       0,
       {},
       {}},
      {"a first set-up on a private board",
       facts(kSysop, privateDir, std::nullopt, true),
       BoardProblem::none,
       kSysop,
       {},
       {}},
      {"a first set-up on a group's board",
       facts(kSysop, groupDir, std::nullopt, true),
       BoardProblem::none,
       kSysop,
       {},
       kBoard},
      {"a set-up in a set-gid directory of a group the sysop is not in",
       facts(kSysop, described(kSysop, kOther, 02755), std::nullopt, true),
       BoardProblem::foreignSetGroup,
       kSysop,
       {},
       kOther},
      {"a set-up there once the configuration is his own",
       facts(kSysop, described(kSysop, kOther, 02755), privateConfig, true),
       BoardProblem::none,
       kSysop,
       {},
       {}},
      {"a call there, once the configuration is his own",
       facts(kSysop, described(kSysop, kOther, 02755), privateConfig),
       BoardProblem::none,
       kSysop,
       {},
       {}},
      {"root's first set-up acts as the directory's owner",
       facts(0, groupDir, std::nullopt, true),
       BoardProblem::none,
       kSysop,
       {},
       kBoard},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; without it every row would fail at the same place in the
    // source.
    SCOPED_TRACE(c.what);
    BoardTrust trust = judged(c.facts);
    EXPECT_EQ(trust.problem, c.problem);
    EXPECT_EQ(trust.caller, c.caller);
    // The caller and the writers are compared on refused boards too. The row without the sticky
    // bit still expects kBoard, so judgeBoard has to fill these fields whatever problem it finds.
    EXPECT_EQ(trust.configWriters.user, c.user);
    EXPECT_EQ(trust.configWriters.group, c.group);
  }
}

// A first set-up gives SALUTRON.CFG fixed bits, whatever the umask; root
// acts as the owner of the configuration, or of the directory before it.
TEST(TrustTest, WhatASetUpMakesAndWhomRootActsAs) {
  // A directory without the set-gid bit gets a configuration only its owner may write.
  EXPECT_EQ(judged(facts(kSysop, described(kSysop, kSysop, 0755), std::nullopt, true)).newConfigPermissions, 0644u);
  // The set-gid bit in 03775 marks a group's board, so the group gets read and write as well:
  // 0664.
  EXPECT_EQ(judged(facts(kSysop, described(kSysop, kBoard, 03775), std::nullopt, true)).newConfigPermissions, 0664u);
  // The directory is the sysop's and the configuration the member's, so the two possible answers
  // differ: the configuration's owner must win.
  BoardTrust root = judged(facts(0, described(kSysop, kBoard, 03775), described(kMember, kBoard, 0664)));
  EXPECT_EQ(root.actAsUser, kMember);
  EXPECT_EQ(root.actAsGroup, kBoard);
  // With no configuration to go by, the directory's owner and group are taken instead.
  BoardTrust setUp = judged(facts(0, described(kSysop, kBoard, 03775), std::nullopt, true));
  EXPECT_EQ(setUp.actAsUser, kSysop);
  EXPECT_EQ(setUp.actAsGroup, kBoard);
  // Tests that the optional is empty, not that it holds 0: on his own board root changes to no
  // other user, and an optional holding 0 would fail here.
  EXPECT_FALSE(judged(facts(0, described(0, 0, 0755), described(0, 0, 0644))).actAsUser);
}

TEST(TrustTest, WhoseLinksAreFollowed) {
  // The caller and the board's owner are two different users here, so each of the accepted owners
  // is tested apart from the others.
  BoardTrust member = judged(facts(kMember, described(kSysop, kBoard, 03775), described(kSysop, kBoard, 0664)));
  EXPECT_TRUE(mayFollowLink(member, kMember));
  EXPECT_TRUE(mayFollowLink(member, 0));
  EXPECT_TRUE(mayFollowLink(member, kSysop));  // the board's owner
  EXPECT_FALSE(mayFollowLink(member, kStranger));
  BoardTrust sysop = judged(facts(kSysop, described(kSysop, kBoard, 03775), described(kSysop, kBoard, 0664)));
  // The member may write this configuration through the group, yet his link is refused. Membership
  // of the board's group is not enough; only the caller, root and the board's owner count.
  EXPECT_FALSE(mayFollowLink(sysop, kMember));
}

// A second name is no refusal where everyone who may make a name in its
// directory could write the file anyway.
TEST(TrustTest, ASecondNameIsRefusedWhereItsMakerCouldNotWriteTheFile) {
  struct Case {
    const char* what;
    // Whoever may write `directory` may make a name in it, and each of them must be able to write
    // `file`. On the 03775 board that includes kBoard, so a 0664 file of kBoard's passes, while
    // 0644, or 0664 with group kOther, fails. In /tmp (01777) it is everyone: 0666 passes and 0644
    // does not. The sticky bit stops removal, not the making of names. In root's 0755 directory
    // only root can make one, so even a 0600 file passes.
    HandleInfo directory, file;
    bool allowed;
  } cases[] = {
      {"the group's configuration on its board", described(kSysop, kBoard, 03775), described(kSysop, kBoard, 0664),
       true},
      {"the same on a board root owns", described(0, kBoard, 03775), described(kSysop, kBoard, 0664), true},
      {"the sysop's own file on the group's board", described(kSysop, kBoard, 03775), described(kSysop, kSysop, 0644),
       false},
      {"a file the group may write but not its own group", described(kSysop, kBoard, 03775),
       described(kSysop, kOther, 0664), false},
      {"the sysop's file in his own directory", described(kSysop, kSysop, 0755), described(kSysop, kSysop, 0600), true},
      {"the sysop's file in a member's folder", described(kMember, kMember, 0755), described(kSysop, kSysop, 0600),
       false},
      {"anyone's file in root's directory", described(0, 0, 0755), described(kSysop, kSysop, 0600), true},
      {"a file anyone may write, in /tmp", described(0, 0, 01777), described(kStranger, kStranger, 0666), true},
      {"the sysop's file in /tmp", described(0, 0, 01777), described(kSysop, kSysop, 0644), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(maySecondName(c.directory, c.file), c.allowed);
  }
}

// Line 3 written by others names only templates they could read, through
// directories they could search; a link of the board's owner followed for
// another caller reaches only what the owner could reach.
TEST(TrustTest, WhatOthersSteerReachesOnlyWhatTheyCouldReach) {
  const WayStep root{"/", described(0, 0, 0755)}, home{"/home", described(0, 0, 0755)};
  // 03775 lets the group search the board, so in the rows that go through it the file's own bits
  // decide.
  const WayStep board{"/srv/bbs", described(kSysop, kBoard, 03775)};
  // `group` stands for configuration writers known only by their group, `sysop` for the board's
  // owner whose link was followed.
  const Steerers group{std::nullopt, kBoard}, sysop{kSysop, std::nullopt}, nobody{};
  struct Case {
    const char* what;
    Steerers who;
    // Directories in the order they are passed, each needing search permission only. The two
    // output rows leave the way empty, so there the file alone is judged.
    std::vector<WayStep> way;
    WayStep file;
    // Asked of the file, not of the directories before it.
    Reach reach;
    // The first obstacle counts: /home/s/T is 0644, but the 0700 folder before it already stops
    // the group. With 0705 the group's digit is 0, and the others' 5 does not help, since a group
    // is judged by its own bits where the file is that group's.
    const char* refusedAt;  // nothing: reached
  } cases[] = {
      {"a template the group may read",
       group,
       {root, board},
       {"/srv/bbs/T", described(kSysop, kSysop, 0644)},
       Reach::read,
       nullptr},
      {"the sysop's private folder",
       group,
       {root, home, {"/home/s", described(kSysop, kSysop, 0700)}},
       {"/home/s/T", described(kSysop, kSysop, 0644)},
       Reach::read,
       "/home/s"},
      {"a folder of the group's",
       group,
       {root, {"/g", described(kSysop, kBoard, 0750)}},
       {"/g/T", described(kSysop, kBoard, 0640)},
       Reach::read,
       nullptr},
      {"a folder whose group bits shut the group out",
       group,
       {root, {"/g", described(kSysop, kBoard, 0705)}},
       {"/g/T", described(kSysop, kSysop, 0644)},
       Reach::read,
       "/g"},
      {"the sysop's private template",
       group,
       {root, board},
       {"/srv/bbs/T", described(kSysop, kSysop, 0600)},
       Reach::read,
       "/srv/bbs/T"},
      {"for a member's call, the sysop's own folder",
       sysop,
       {root, home, {"/home/s", described(kSysop, kSysop, 0700)}},
       {"/home/s/T", described(kSysop, kSysop, 0600)},
       Reach::read,
       nullptr},
      {"nobody else steers",
       nobody,
       {root, {"/home/s", described(kSysop, kSysop, 0700)}},
       {"/home/s/T", described(kSysop, kSysop, 0600)},
       Reach::read,
       nullptr},
      {"an output the owner could write", sysop, {}, {"/x/N", described(kMember, kBoard, 0664)}, Reach::write, nullptr},
      {"another's file the owner may not write",
       sysop,
       {},
       {"/x/N", described(kMember, kMember, 0644)},
       Reach::write,
       "/x/N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // kBoard is also the one group a steering user is taken to be in. That lets the sysop write
    // the member's 0664 file of group kBoard; the 0644 file in the member's private group leaves
    // him the others' bits, which only read.
    std::optional<WayStep> refused = firstUnreachable(c.who, kBoard, c.way, c.file, c.reach);
    // Nothing refused and a null `refusedAt` are turned into the same text, so one comparison
    // serves both kinds of row and no null pointer reaches it.
    EXPECT_EQ(refused ? refused->path : "", c.refusedAt ? c.refusedAt : "");
  }
}

// A template's steerers are the configuration's other writers; an output's,
// the owner of a link of the board's owner followed for another caller.
TEST(TrustTest, WhoSteeredTheWay) {
  // The sysop calls on a board whose owner is the member, so the configuration's other writers are
  // kMember and, through 0664, kBoard.
  BoardTrust sysop = judged(facts(kSysop, described(kMember, kBoard, 03775), described(kMember, kBoard, 0664)));
  Steerers output = steerersOf(sysop, false, {kMember});
  EXPECT_EQ(output.user, kMember);
  EXPECT_FALSE(output.group);
  // Links of the caller himself and of root add nobody: neither gains anything by steering this
  // call.
  EXPECT_FALSE(steerersOf(sysop, false, {kSysop, 0}).any());
  // No link was followed, so both steerers come from the configuration's writers alone.
  Steerers named = steerersOf(sysop, true, {});
  EXPECT_EQ(named.user, kMember);
  EXPECT_EQ(named.group, kBoard);
}

}  // namespace
}  // namespace salutron::testing
