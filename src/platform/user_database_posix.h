#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salutron {

// The groups a user acting with group `gid` is given: `gid` first, then
// every group of the system's user database that lists the user as a
// member. Nothing when the user is not in the database.
//
// A dynamically linked program asks the C library, which follows
// /etc/nsswitch.conf to every source it names. A statically linked one
// reads /etc/passwd and /etc/group itself: there the C library would load
// the shared modules of other sources (libnss_systemd and the like) into a
// static program, which they crash. A user known to other sources only
// then gets `gid` alone, never more than the database gives.
std::optional<std::vector<gid_t>> groupsOfUser(uid_t uid, gid_t gid);

// The user's name in the system's user database, read the same way.
std::optional<std::string> nameOfUser(uid_t uid);
// And a group's.
std::optional<std::string> nameOfGroup(gid_t gid);

// Whether this program was linked statically (it has no program
// interpreter).
bool linkedStatically();

// The readers of the two files, for a text in their format.
std::optional<std::string> userNameIn(std::string_view passwdText, uid_t uid);
std::vector<gid_t> groupsIn(std::string_view groupText, std::string_view user, gid_t gid);

}  // namespace salutron
