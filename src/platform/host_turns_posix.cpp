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

}  // namespace

// Made for every user of this host (the calls of a board's users, each as
// himself), and only ever a plain file of one name: a link or another
// name of someone's file under its name is not used.
std::string hostFilePath(int boardFd) {
  struct stat board {};
  if (fstat(boardFd, &board) != 0) return {};
  char path[96];
  std::snprintf(path, sizeof path, "%s/salutron.%llx.%llx", kHostDirectory,
                static_cast<unsigned long long>(board.st_dev), static_cast<unsigned long long>(board.st_ino));
  return path;
}

HostTurns::HostTurns(int boardFd) {
  std::string path = hostFilePath(boardFd);
  if (path.empty()) return;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  Descriptor host(retrying([&] { return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600); }));
  if (host) {
    fchmod(host.get(), 0666);
  } else if (errno == EEXIST) {
    host = Descriptor(retrying([&] { return ::open(path.c_str(), kFlags); }));
  }
  struct stat status {};
  if (host && fstat(host.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) fd_ = std::move(host);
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
  if (!fd_) return;
  struct flock here {};
  here.l_type = F_WRLCK;
  here.l_whence = SEEK_SET;
  here.l_start = kBoardLockStart;
  here.l_len = kBoardLockLength;
  if (retrying([&] { return fcntl(fd_.get(), F_OFD_SETLK, &here); }) != 0) return;
  char text[64];
  // Always as long, so that it covers the one before.
  int size = std::snprintf(text, sizeof text, "%20llu %20llu\n",
                           static_cast<unsigned long long>(following ? callsInTurn() + 1 : 1),
                           static_cast<unsigned long long>(monotonicMilliseconds()));
  if (size > 0) [[maybe_unused]]
    ssize_t put = pwrite(fd_.get(), text, static_cast<std::size_t>(size), 0);
}

}  // namespace salutron::posix
