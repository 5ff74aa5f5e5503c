#include "textfile/lock.h"

#include <algorithm>

#include "failure/codes.h"
#include "textfile/channels.h"
#include "textfile/devices.h"
#include "textfile/names.h"
#include "textfile/refusals.h"
#include "textfile/resolve.h"

namespace salutron {
namespace {

// Tries again after a pause that doubles up to this. Polling rather than a
// blocking F_OFD_SETLKW keeps the wait bounded without a timer signal, and
// costs nothing over NFS, whose client polls a blocking lock itself.
constexpr std::uint32_t kLongestPause = 50;

bool sameFile(const HandleInfo& a, const HandleInfo& b) {
  return a.device == b.device && a.node == b.node;
}

// A file made only to be locked goes again while the name still leads to it
// and nothing has filled it.
void removeIfMadeForNothing(bool created, const std::string& path, const HandleInfo& file) {
  HandleInfo now;
  if (created && files().describePath(path, now) == FileRefusal::none && sameFile(now, file) &&
      now.size == 0)
    files().remove(path);
}

// Gives the handle back, and a file made for nothing, then fails.
[[noreturn]] void failClosing(FileHandle handle, bool created, const std::string& path,
                              FailureCode code) {
  removeIfMadeForNothing(created, path, files().describe(handle));
  files().close(handle);
  raiseFailure(code);
}

}  // namespace

// The lock is taken on the configuration itself rather than on a lock file
// of its own: locking it needs the same write access as changing it, it adds
// no file whose owner and bits would have to suit every node, and it is
// there whenever there is anything to protect. The price is that a rewrite
// renames a new file in: whoever was granted the lock while that happened
// holds it on the old file, so after the grant the name is checked to still
// lead to the locked file, and the new one is locked otherwise.
FileLock::FileLock(const Text& name, WhenMissing whenMissing, Where where) {
  SiteScope scope(where);
  std::string prepared = prepareName(name.view());
  std::uint64_t start = files().steadyMilliseconds();
  std::uint32_t pause = 1;
  for (;;) {
    HostName host = resolveOnHost(prepared, name.view());
    bool creating = whenMissing == WhenMissing::create;
    if (!host.exists && !creating) raiseFailure(kFileNotFound);
    FileHandle handle = kNoHandle;
    bool created = false;
    FileRefusal refusal = files().openToLock(host.path, creating, handle, created);
    if (refusal != FileRefusal::none)
      raiseFailure(openFailure(refusal, creating ? OpenStep::creating : OpenStep::writing));
    created_ = created_ || created;
    refusal = files().tryWriteLock(handle);
    while (refusal == FileRefusal::sharingConflict) {
      if (files().steadyMilliseconds() - start >= kLockWaitMilliseconds)
        failClosing(handle, created_, host.path, kPermissionDenied);
      files().pause(pause);
      pause = std::min(pause * 2, kLongestPause);
      refusal = files().tryWriteLock(handle);
    }
    // A file system without locks runs unlocked, as a single node would.
    if (refusal != FileRefusal::none && refusal != FileRefusal::noLocks)
      failClosing(handle, created_, host.path, transferFailure(refusal, false));
    HandleInfo now;
    HandleInfo held = files().describe(handle);
    if (files().describePath(host.path, now) == FileRefusal::none && sameFile(now, held)) {
      handle_ = handle;
      path_ = host.path;
      file_ = held;
      locked_ = refusal == FileRefusal::none;
      return;
    }
    files().close(handle);  // a rewrite put another file under the name meanwhile
  }
}

FileLock::~FileLock() {
  // A replacement still being written belongs to the holder of the lock:
  // it goes before the next node may make its own under the same name.
  std::vector<int> replacing;
  for (const auto& [number, channel] : channelTable())
    if (channel.replacement) replacing.push_back(number);
  for (int number : replacing) dropChannel(number);
  removeIfMadeForNothing(created_, path_, file_);
  files().close(handle_);
}

void FileLock::refuseAsOutput(const Text& output, Where where) const {
  SiteScope scope(where);
  if (output.empty() || deviceWordOf(output.view())) return;
  PreparedName prepared = tryPrepareName(output.view());
  if (prepared.failure != 0) return;
  HostName host = findOnHost(prepared.name, output.view());
  if (host.failure != 0 || !host.exists) return;
  HandleInfo info;
  if (host.path == path_ ||
      (files().describePath(host.path, info) == FileRefusal::none && sameFile(info, file_)))
    raiseFailure(kFileAlreadyOpen);
}

}  // namespace salutron
