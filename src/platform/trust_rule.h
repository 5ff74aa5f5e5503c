// What a call asks wherever its walk meets something another user may have
// made: a symbolic link, a second name of a file, the way to a file that
// others steered it to. The host gathers the facts; the rule that judges
// them is the board's (config/trust.h), which the call gives its Files
// (Files::trustWith) once it has judged the board. Until then the host
// follows no link but the running user's and root's, and no second name in
// a directory that others than the file's owner may write.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace salutron {

class TrustRule {
 public:
  virtual ~TrustRule() = default;
  // Whether a symbolic link of `owner` may be followed.
  virtual bool mayFollowLink(std::uint32_t owner) const = 0;
  // Whether a file with more than one name may be used through its name in
  // `directory`.
  virtual bool maySecondName(const HandleInfo& directory, const HandleInfo& file) const = 0;
  // Whether a link of `owner` that was followed may lead to `file`, opened
  // for writing or for reading; and whether any link besides the running
  // user's and root's is followed, so that this is asked at all.
  virtual bool linkReaches(std::uint32_t owner, const HandleInfo& file, bool writing) const = 0;
  virtual bool followsOthersLinks() const = 0;
  // Whether the way to a file opened for reading matters: its directories
  // are then described, for unreachable.
  virtual bool wantsWay() const = 0;
  // The first step of the way, or the file, that those who steered it
  // could not reach themselves; nothing when they could.
  virtual std::optional<WayStep> unreachable(const std::vector<WayStep>& way, const WayStep& file) const = 0;
};

}  // namespace salutron
