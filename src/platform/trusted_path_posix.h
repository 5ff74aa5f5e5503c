// Symbolic links that root may follow.
//
// A board directory is often writable by other users. Were root to follow a
// link one of them planted there, the run's writes would land wherever the
// link points (/root/secret, say). So, as the kernel's protected_symlinks
// rule does in sticky directories, a link is followed only when root or the
// owner of the directory it stands in owns it; a sysop's own links work.
#pragma once

#include <string>

#include "platform/files.h"

namespace salutron {

// For any other user: `path` as it is. For root: `path` with every link in
// it resolved (a missing tail is kept as written), or untrustedLink when a
// link on the way fails the rule above.
FileRefusal trustedPath(const std::string& path, std::string& resolved);

// Open flags to add for a path trustedPath resolved: for root, the last part
// must not turn into a link between the check and the open.
int trustedOpenFlags();

}  // namespace salutron
