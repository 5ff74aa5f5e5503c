#include "platform/host_turns_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/files_posix.h"
#include "platform/lock_wait_posix.h"

namespace salutron::posix {
namespace {

// Calls of one host in a row before the lock goes to another host's.
constexpr std::uint64_t kCallsInATurn = 8;
// A turn is over, too, once this host has not had the lock for this long.
constexpr std::uint64_t kTurnGapMilliseconds = 1'000;

constexpr char kHostDirectory[] = "/run/lock";

// The host file of the board whose lock file is `board`.
std::string hostFileOf(const struct stat& board) {
  char path[96];
  std::snprintf(path, sizeof path, "%s/salutron.%llx.%llx", kHostDirectory,
                static_cast<unsigned long long>(board.st_dev), static_cast<unsigned long long>(board.st_ino));
  return path;
}

}  // namespace

std::string hostFilePath(int boardFd) {
  struct stat board {};
  return fstat(boardFd, &board) == 0 ? hostFileOf(board) : std::string();
}

// Open to the board's users alone, as the lock file is: its owner, group
// and bits are the lock file's (a set-up's call put those right), so that
// nobody who could not hold the board up anyway can lock it, write it or
// make it. A host file that is anything else (another user's file under
// its name, a link, another name of a file, one others may write) is not
// used: the calls then ask as another host's do, in no order its maker
// chose. The running user's own host file is put right first.
namespace {

bool boardsOwn(const struct stat& host, const struct stat& lock) {
  bool groupMayUse = (lock.st_mode & 0060) != 0;
  return S_ISREG(host.st_mode) && host.st_nlink == 1 && (host.st_mode & 07007) == 0 && host.st_gid == lock.st_gid &&
         (host.st_mode & 0070 & ~lock.st_mode) == 0 && (host.st_uid == lock.st_uid || host.st_uid == 0 || groupMayUse);
}

}  // namespace

HostTurns::HostTurns(int boardFd) {
  struct stat lock {};
  if (fstat(boardFd, &lock) != 0) return;
  std::string path = hostFileOf(lock);
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  Descriptor host(retrying([&] { return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600); }));
  if (!host && errno == EEXIST) host = Descriptor(retrying([&] { return ::open(path.c_str(), kFlags); }));
  struct stat status {};
  if (!host || fstat(host.get(), &status) != 0) return;
  if (!boardsOwn(status, lock) && S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid()) {
    // Whether the group could be given shows in the look after.
    [[maybe_unused]] int grouped = fchown(host.get(), static_cast<uid_t>(-1), lock.st_gid);
    fchmod(host.get(), lock.st_mode & 0660);
    if (fstat(host.get(), &status) != 0) return;
  }
  if (boardsOwn(status, lock)) fd_ = std::move(host);
}

bool HostTurns::holderHere() { return fd_ && heldByOthers(fd_.get(), kBoardLockStart, kBoardLockLength) == 1; }

// "CALLS MOMENT": the calls of this host's turn, and the moment (of this
// host's steady clock) the last of them had the lock.
std::uint64_t HostTurns::callsInTurn() {
  char text[64] = {};
  if (!fd_ || pread(fd_.get(), text, sizeof text - 1, 0) <= 0) return 0;
  unsigned long long calls = 0;
  unsigned long long at = 0;
  if (std::sscanf(text, "%llu %llu", &calls, &at) != 2) return 0;
  std::uint64_t now = monotonicMilliseconds();
  return at <= now && now - at <= kTurnGapMilliseconds ? calls : 0;
}

bool HostTurns::turnOver() { return callsInTurn() >= kCallsInATurn; }

void HostTurns::took(bool following) {
  if (!fd_ || tryBoardLock(fd_.get()) != 0) return;
  char text[64];
  // Always as long, so that it covers the one before.
  int size = std::snprintf(text, sizeof text, "%20llu %20llu\n",
                           static_cast<unsigned long long>(following ? callsInTurn() + 1 : 1),
                           static_cast<unsigned long long>(monotonicMilliseconds()));
  if (size > 0) [[maybe_unused]]
    ssize_t put = pwrite(fd_.get(), text, static_cast<std::size_t>(size), 0);
}

}  // namespace salutron::posix
