// Host paths walked one part at a time, each directory opened from the one
// before it.
//
// Other users can steer a call: a member of the board's group may write the
// configuration, whose line 3 names the templates, and may own a directory
// on the way to a template or an output. Were the call to follow a link of
// his, it would read or write, on the board's behalf, whatever the link
// points at. So a symbolic link is followed only when it belongs to the
// running user, to root, or to the board's owner (the owner of
// SALUTRON.CFG, once the call found it), wherever it stands: the owner of
// the directory it stands in does not make it trusted. Every directory on
// the way is opened from the handle of the one before it without following
// a link, so a part that is swapped for a link after it was looked at is
// never passed through.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace salutron {

// An open directory and the last part of a path within it.
// Whether a walk looks at the last part: an open that never follows a link
// needs no look first, unless the part turns out to be one; a directory that
// the next walk is to pass through is entered at once (and kept), and looked
// at only when it is not one.
enum class LastPart { look, leave, enter };

class WalkedPath {
 public:
  WalkedPath() = default;
  ~WalkedPath();
  WalkedPath(const WalkedPath&) = delete;
  WalkedPath& operator=(const WalkedPath&) = delete;

  // The directory, opened for use as the base of *at calls only.
  int directory() const { return directory_; }
  // The last part: an entry that is not a link to follow (it may be missing,
  // or a link that came in since), or "." for the directory itself.
  const std::string& name() const { return name_; }
  // The host path walked to, links resolved.
  std::string path() const;
  const std::string& directoryPath() const { return directoryPath_; }
  // What the walk found the last part to be (not following a link), when
  // it was there: the walk looked it up, so nothing else needs to.
  const struct stat* entry() const { return found_ ? &entry_ : nullptr; }

  // Gives the directory handle to the caller, who closes it.
  int release();

 private:
  friend FileRefusal walkPath(const std::string& path, WalkedPath& walked, LastPart lastPart);
  int directory_ = -1;
  bool owned_ = false;  // else the call keeps the handle
  std::string name_;
  std::string directoryPath_;
  bool found_ = false;
  struct stat entry_ {};
};

// Walks `path` (absolute, or from the working directory), following the
// links the rule above allows: untrustedLink for one it does not, other
// after more links than the kernel would follow, noSuchDirectory when a part
// on the way is no directory. The last part need not exist.
FileRefusal walkPath(const std::string& path, WalkedPath& walked, LastPart lastPart = LastPart::look);

// What this call remembers of the names it looked up, while a
// DirectoryReuse lives (directories by the host path a walk reaches them
// as): a listing of a directory, and the changes the call makes, which keep
// what it remembers true.
const std::vector<std::string>* rememberedListing(const std::string& directory);
void rememberListing(const std::string& directory, const std::vector<std::string>& names);
// What `name` in `directory` was seen to be (not a link).
void rememberFound(const std::string& directory, const std::string& name, const struct stat& entry);
void noteNameMade(const std::string& directory, const std::string& name);
void noteNameGone(const std::string& directory, const std::string& name);
// Another host may have changed the directory: nothing of it is remembered.
void forgetNamesIn(const std::string& directory);

// A handle that reads (and so may sync) the directory walked to as `path`,
// kept by the call once a listing opened it: -1 when it keeps none.
int keptReadableDirectory(const std::string& path);
// Hands the call `readable`, a handle that reads the directory walked to as
// `path`, opened from `base`; it replaces (and closes) the one kept before.
// False when the call does not keep `base` as that directory: the caller
// then closes `readable` itself.
bool keepReadableDirectory(const std::string& path, int base, int readable);

// The board's owner, whose links are followed too from now on (nothing:
// nobody's but the running user's and root's).
void trustLinksOf(std::optional<uid_t> owner);

// Notes a link refused (see lastRefusedLink).
void noteRefusedLink(const std::string& path, uid_t owner, bool hard);

// Whether a file reached through `directory` may have a second name that
// someone else made there: it has more than one name, and someone other
// than its owner may write the directory (where fs.protected_hardlinks is
// off, anyone who can see a file can link it). Such a name is refused like
// another user's symbolic link.
bool secondNameOfAnother(int directory, const struct stat& file);

// The working directory as a host path; nothing when the host cannot tell.
// Read once while a DirectoryReuse lives: a call never changes directory.
std::optional<std::string> workingDirectoryPath();

// The refusal an errno names. `creating`: ENOSPC and EDQUOT then mean that
// no new name could be made, rather than that there is no room for data.
FileRefusal refusalOfError(int error, bool creating = false);

// The process's effective user, asked of the host once: only acting for a
// board changes it, which says so with effectiveUserChanged.
uid_t effectiveUser();
void effectiveUserChanged();

}  // namespace salutron
