// One look-up of each host directory per call.
#pragma once

namespace salutron {

// While one lives, every directory a host path is walked through is kept
// open, and later walks through the same path start from it instead of
// looking each part up again: on a network file system each look-up is a
// round trip to the server. The directory found first stays the one used,
// whatever is renamed on the way afterwards. One per call, at its top.
class DirectoryReuse {
 public:
  DirectoryReuse();
  ~DirectoryReuse();
  DirectoryReuse(const DirectoryReuse&) = delete;
  DirectoryReuse& operator=(const DirectoryReuse&) = delete;
};

}  // namespace salutron
