/*
 * Judges, from owners, groups and permission bits alone, who can change a board and whom its links
 * and names may serve. judgeBoard comes first and turns a description into a BoardTrust; the link
 * and reach rules read that result, and ruleOf wraps it as the TrustRule that file opening
 * consults. Nothing here touches the file system, so a verdict is only as fresh as the facts
 * handed in.
 */
#include "config/trust.h"

#include <algorithm>

#include "config/mode_bits.h"

namespace salutron {
namespace {

constexpr std::uint32_t kPrivateConfig = 0644;
constexpr std::uint32_t kGroupConfig = 0664;

// The configuration a set-up would make in the directory: the caller's
// (root acts as the directory's owner), with the group the directory
// gives a new file (a set-gid one's own) and the bits a set-up gives it.
HandleInfo configToBeMade(const BoardDescription& facts) {
  const HandleInfo& directory = facts.directory;
  bool groupBoard = (directory.permissions & kSetGroup) != 0;
  HandleInfo config;
  config.regularFile = true;
  config.ownerId = facts.caller == 0 ? directory.ownerId : facts.caller;
  // Caller 4243 with first group 4243, in a directory of group 50, gets group 4243 without the
  // set-gid bit and 50 with it.
  bool directorysGroup = groupBoard || facts.caller == 0 || facts.callerGroups.empty();
  config.groupId = directorysGroup ? directory.groupId : facts.callerGroups.front();
  config.permissions = groupBoard ? kGroupConfig : kPrivateConfig;
  return config;
}

// The first problem met is the one reported, so the order of the tests decides which answer a
// board with several gets.
BoardProblem problemOf(const BoardDescription& facts, bool settingUp, const HandleInfo& config) {
  const HandleInfo& directory = facts.directory;
  bool directoryGroupWrites = (directory.permissions & kGroupWrite) != 0;
  bool configGroupWrites = (config.permissions & kGroupWrite) != 0;
  if ((directory.permissions & kOthersWrite) != 0) return BoardProblem::othersMayWrite;
  // A group may write the directory only if it can write the configuration anyway: directory 0775
  // beside a configuration of 0644 fails, beside 0664 of the same group it passes.
  if (directoryGroupWrites && !(configGroupWrites && directory.groupId == config.groupId))
    return BoardProblem::foreignGroupMayWrite;
  if (directory.ownerId != 0 && directory.ownerId != config.ownerId) return BoardProblem::foreignOwner;
  // Without the sticky bit, write permission on the directory lets group members delete or rename
  // each other's files.
  if (directoryGroupWrites && (directory.permissions & kSticky) == 0) return BoardProblem::notSticky;
  if ((config.permissions & kOthersWrite) != 0) return BoardProblem::configOpenToOthers;
  bool groupBoard = (directory.permissions & kSetGroup) != 0;
  const std::vector<std::uint32_t>& groups = facts.callerGroups;
  if (settingUp && !facts.config && facts.caller != 0 && groupBoard &&
      std::find(groups.begin(), groups.end(), directory.groupId) == groups.end())
    return BoardProblem::foreignSetGroup;
  // Root's own board: nobody but root may change what root acts on.
  constexpr std::uint32_t kOthersThanOwnerWrite = kGroupWrite | kOthersWrite;
  if (facts.caller == 0 && config.ownerId == 0 &&
      ((config.permissions & kOthersThanOwnerWrite) != 0 || (directory.permissions & kOthersThanOwnerWrite) != 0 ||
       directory.ownerId != 0))
    return BoardProblem::rootsBoardOpen;
  return BoardProblem::none;
}

// `bit` is given in the place for others, and the shift moves it to the group's: 02 becomes 020. A
// matching group is judged by its own bits alone, so 0604 denies it reading though others may.
bool groupMay(std::uint32_t group, const HandleInfo& what, std::uint32_t bit) {
  return (what.permissions & (what.groupId == group ? bit << 3 : bit)) != 0;
}

// An owner passes whatever the bits say, since an owner can change them; any other user is taken
// as a member of the board's group at most.
bool userMay(std::uint32_t user, std::uint32_t boardGroup, const HandleInfo& what, std::uint32_t bit) {
  if (user == 0 || what.ownerId == user) return true;
  return groupMay(boardGroup, what, bit);
}

}  // namespace

// The remaining fields are filled in even when a problem is found, so `problem` has to be looked
// at first.
BoardTrust judgeBoard(const BoardDescription& facts, bool settingUp) {
  HandleInfo config = facts.config.value_or(configToBeMade(facts));
  BoardTrust trust;
  trust.problem = problemOf(facts, settingUp, config);
  trust.newConfigPermissions = (facts.directory.permissions & kSetGroup) != 0 ? kGroupConfig : kPrivateConfig;
  // Root steps down to the configuration's owner: for one owned by 4243, `caller` becomes 4243 and
  // the tests below compare with that, not with 0.
  if (facts.caller == 0 && config.ownerId != 0) {
    trust.actAsUser = config.ownerId;
    trust.actAsGroup = config.groupId;
  }
  trust.caller = trust.actAsUser.value_or(facts.caller);
  trust.boardOwner = config.ownerId;
  trust.boardGroup = config.groupId;
  trust.config = config;
  // Root is left out, as it can write the configuration in any case.
  if (config.ownerId != trust.caller && config.ownerId != 0) trust.configWriters.user = config.ownerId;
  if ((config.permissions & kGroupWrite) != 0) trust.configWriters.group = config.groupId;
  return trust;
}

bool mayFollowLink(const BoardTrust& trust, std::uint32_t owner) {
  return owner == trust.caller || owner == 0 || owner == trust.boardOwner;
}

// Whoever can add names to the directory must already be able to write the file, or a second name
// would give them a hold on it.
bool maySecondName(const HandleInfo& directory, const HandleInfo& file) {
  bool othersWrite = (file.permissions & kOthersWrite) != 0;
  if ((directory.permissions & kOthersWrite) != 0 && !othersWrite) return false;
  bool groupWrites = othersWrite || (file.groupId == directory.groupId && (file.permissions & kGroupWrite) != 0);
  if ((directory.permissions & kGroupWrite) != 0 && !groupWrites) return false;
  return directory.ownerId == 0 || directory.ownerId == file.ownerId || othersWrite;
}

// User and group must both get through; one that is not set asks for nothing.
bool mayReach(const Steerers& who, std::uint32_t boardGroup, const HandleInfo& what, Reach reach) {
  std::uint32_t bit = reach == Reach::search ? 01 : reach == Reach::read ? 04 : 02;
  if (who.user && !userMay(*who.user, boardGroup, what, bit)) return false;
  return !who.group || groupMay(*who.group, what, bit);
}

Steerers steerersOf(const BoardTrust& trust, bool namedByConfig, const std::vector<std::uint32_t>& linkOwners) {
  Steerers who = namedByConfig ? trust.configWriters : Steerers{};
  // Links of the caller or of root bring in nobody new.
  for (std::uint32_t owner : linkOwners)
    if (owner != trust.caller && owner != 0) who.user = owner;
  return who;
}

// Directories on the way need search permission and only the file needs `reach`; the first step
// that fails is returned, the file being tried last.
std::optional<WayStep> firstUnreachable(const Steerers& who, std::uint32_t boardGroup, const std::vector<WayStep>& way,
                                        const WayStep& file, Reach reach) {
  if (!who.any()) return std::nullopt;
  for (const WayStep& step : way)
    if (!mayReach(who, boardGroup, step.info, Reach::search)) return step;
  if (!mayReach(who, boardGroup, file.info, reach)) return file;
  return std::nullopt;
}

namespace {

class BoardRule final : public TrustRule {
 public:
  explicit BoardRule(const BoardTrust& trust) : trust_(trust) {}
  bool mayFollowLink(std::uint32_t owner) const override { return salutron::mayFollowLink(trust_, owner); }
  bool maySecondName(const HandleInfo& directory, const HandleInfo& file) const override {
    return salutron::maySecondName(directory, file);
  }
  bool linkReaches(std::uint32_t owner, const HandleInfo& file, bool writing) const override {
    // The link's owner alone is judged here, not the configuration's writers; for the caller or
    // root the set is empty and the file counts as reached.
    Steerers owners = steerersOf(trust_, false, {owner});
    return mayReach(owners, trust_.boardGroup, file, writing ? Reach::write : Reach::read);
  }
  // False once root acts as the board's owner, because `caller` is then that owner.
  bool followsOthersLinks() const override { return trust_.boardOwner != trust_.caller && trust_.boardOwner != 0; }
  bool wantsWay() const override { return trust_.configWriters.any(); }
  std::optional<WayStep> unreachable(const std::vector<WayStep>& way, const WayStep& file) const override {
    return firstUnreachable(trust_.configWriters, trust_.boardGroup, way, file, Reach::read);
  }

 private:
  // A copy, so the rule outlives the BoardTrust it was made from.
  BoardTrust trust_;
};

}  // namespace

std::shared_ptr<const TrustRule> ruleOf(const BoardTrust& trust) { return std::make_shared<BoardRule>(trust); }

}  // namespace salutron
