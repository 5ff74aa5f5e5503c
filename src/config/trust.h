// Whom a call trusts. A call acts for the least trusted user who could have
// written what steers it: the configuration (its line 3 names the
// templates), the links on the way to a template or an output, the lock
// file and the directories on the way. Through any of them it reads and
// writes nothing that such a user could not reach himself. The rule is
// decided here, from the descriptions of what the call meets; the host
// gathers them where its walk meets them, and asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/trust_rule.h"

namespace salutron {

// Users and groups besides the one a call acts as who could have written
// something that steers it. Root is never among them: it can reach
// everything anyway.
struct Steerers {
  std::optional<std::uint32_t> user;
  std::optional<std::uint32_t> group;
  bool any() const { return user.has_value() || group.has_value(); }
};

enum class BoardProblem {
  none,
  othersMayWrite,        // the directory may be written by others, sticky or not
  foreignGroupMayWrite,  // the directory's group may write it but not the configuration
  notSticky,             // the directory is group-writable without the sticky bit
  foreignOwner,          // the directory belongs to neither root nor the configuration's owner
  configOpenToOthers,    // the configuration may be written by others
  foreignSetGroup,       // a first set-up in a set-gid directory whose group the caller is not in
  rootsBoardOpen,        // root's own board, which someone besides root may change
};

// How a call stands to its board once it is judged.
struct BoardTrust {
  BoardProblem problem = BoardProblem::none;
  // Root acts for the whole call as this user with this group (the
  // configuration's owner, or the directory's before the first set-up).
  std::optional<std::uint32_t> actAsUser;
  std::uint32_t actAsGroup = 0;
  std::uint32_t caller = 0;      // whom the call acts as from here on
  std::uint32_t boardOwner = 0;  // the configuration's owner: his links are followed too
  std::uint32_t boardGroup = 0;  // the configuration's group
  HandleInfo config;             // the configuration as judged: found, or the one a set-up makes
  Steerers configWriters;        // who else may write SALUTRON.CFG, and so name the templates
  // The bits a first set-up gives SALUTRON.CFG, whatever the umask: read
  // and write for the group too on a group's board (a set-gid directory).
  std::uint32_t newConfigPermissions = 0644;
};

// The board a call may use, as it found it before reading or writing
// anything, and how far it trusts it. The directory may be written by the
// board's users alone (its owner root or the configuration's owner; its
// group only when that group may write the configuration, and then with
// the sticky bit, so that no member may rename or remove another's file,
// the owner's configuration above all; others never), and the
// configuration by no one outside them. `settingUp`: /INIT, judged without
// a configuration as the one it would make.
BoardTrust judgeBoard(const BoardDescription& board, bool settingUp);

// Whether a symbolic link of `owner` may be followed: the caller's, root's
// and the board owner's, whose board nobody else may change. Any other
// link, wherever it stands, would let its owner steer the call.
bool mayFollowLink(const BoardTrust& trust, std::uint32_t owner);

// Whether a file with more than one name may be used through its name in
// `directory`: whoever may make a name there (where fs.protected_hardlinks
// is off, a link of any file he can see) could write the file anyway.
bool maySecondName(const HandleInfo& directory, const HandleInfo& file);

enum class Reach { search, read, write };

// Whether every one of `who` may reach `what` so, as its permission bits
// tell: its owner always (he may change its bits), a group by the group's
// bits where it is that group's, everyone else by the others' bits. A
// user other than the owner is taken to be a member of `boardGroup` alone.
bool mayReach(const Steerers& who, std::uint32_t boardGroup, const HandleInfo& what, Reach reach);

// Who steered the way to a file: the configuration's other writers for a
// name line 3 gave (a template), and the board's owner when one of his
// links was followed for another caller.
Steerers steerersOf(const BoardTrust& trust, bool namedByConfig, const std::vector<std::uint32_t>& linkOwners);

// The first step of the way, or the file itself (its `path`, described
// `file`), that `who` could not reach: each directory searched, the file
// read or written. Nothing when they could reach it all.
std::optional<WayStep> firstUnreachable(const Steerers& who, std::uint32_t boardGroup, const std::vector<WayStep>& way,
                                        const WayStep& file, Reach reach);

// The rule a call's host asks from the moment the board is judged.
std::shared_ptr<const TrustRule> ruleOf(const BoardTrust& trust);

}  // namespace salutron
