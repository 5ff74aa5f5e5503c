#include "config/lock.h"

#include <memory>
#include <string>
#include <utility>

#include "config/board_users.h"
#include "config/lock_file.h"
#include "config/mode_bits.h"
#include "console/console.h"
#include "config/trust.h"
#include "failure/codes.h"
#include "platform/host_path.h"
#include "platform/steady_clock.h"
#include "textfile/devices.h"
#include "textfile/names.h"
#include "textfile/refusals.h"
#include "textfile/resolve.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

// The pause before a configuration that vanished under its name is looked
// up again.
constexpr std::uint32_t kLookUpPauseMilliseconds = 10;

bool sameFile(const HandleInfo& a, const HandleInfo& b) { return a.device == b.device && a.node == b.node; }

// A configuration that vanished under its name, or whose name still led to
// the file replaced before: looked up again.
bool vanished(FileRefusal refusal) { return refusal == FileRefusal::stale || refusal == FileRefusal::noSuchFile; }

}  // namespace

std::string FileLock::lockFilePath() const { return joinedPath(parentOf(configPath_), kLockFileName); }

// The lock is taken on a file of its own beside the configuration rather
// than on the configuration: a reader of a 0644 configuration could lock
// that, and the lock file's permissions let only the board's users open it.
// The lock file is never replaced, so a lock granted is on the file every
// other node locks too, and no name needs checking again after the grant.
FileLock::FileLock(const Text& name, WhenMissing whenMissing, std::optional<std::uint64_t> waitFrom, Where where) {
  SiteScope scope(where);
  // One bound for the whole wait: whatever looking the names up took is
  // taken from the time the lock may be waited for.
  waitStart_ = waitFrom.value_or(steadyClock().milliseconds());
  std::string prepared = prepareName(name.view());
  HostName config = resolveOnHost(prepared, name.view());
  if (!config.exists && whenMissing == WhenMissing::fail)
    raiseFailure(kFileNotFound, hostDetail(config.path, FileRefusal::noSuchFile));
  configPath_ = config.path;
  config_ = config.entry;
  actForTheBoard(whenMissing);
  takeTheLock();
  if (!config.exists) return;
  openTheConfiguration(prepared, name, whenMissing);
}

std::uint64_t FileLock::waitLeft() const {
  std::uint64_t spent = steadyClock().milliseconds() - waitStart_;
  return spent >= kLockWaitMilliseconds ? 0 : kLockWaitMilliseconds - spent;
}

// The board is judged before anything is read or written there: whom the
// call acts as (root as the board's owner), and whom it trusts.
void FileLock::actForTheBoard(WhenMissing whenMissing) {
  Result<BoardDescription> board = files().describeBoard(config_);
  if (!board) raiseFailure(openFailure(board.refusal(), OpenStep::writing), hostDetail(configPath_, board.refusal()));
  BoardTrust trust = judgeBoard(*board, whenMissing == WhenMissing::proceed);
  if (trust.problem != BoardProblem::none) refuseBoard(trust.problem, *board);
  if (trust.actAsUser && files().actAs(*trust.actAsUser, trust.actAsGroup) != FileRefusal::none)
    raiseFailure(openFailure(FileRefusal::accessDenied, OpenStep::writing),
                 hostDetail(configPath_, FileRefusal::accessDenied));
  files().trustWith(ruleOf(trust));
  newConfigPermissions_ = trust.newConfigPermissions;
  boardConfig_ = trust.config;
}

void FileLock::refuseBoard(BoardProblem problem, const BoardDescription& board) const {
  std::string directory = parentOf(configPath_);
  const HandleInfo& held = board.directory;
  std::string described =
      "the board directory (owner " + userNameOf(held.ownerId) + ", mode " + modeText(held.permissions) + ")";
  std::string group = groupNameOf(held.groupId);
  switch (problem) {
    case BoardProblem::none: return;
    case BoardProblem::notSticky:
      raiseFailure(kPathFileAccessError,
                   directory + ": " + described + " is its group's to write without the sticky bit, so any member " +
                       "may rename SALUTRON.CFG or another's file away and put his own in its place; chmod +t " +
                       directory + " (mode " + ((held.permissions & kSetGroup) != 0 ? "3775" : "1775") + ")");
    case BoardProblem::configOpenToOthers:
      raiseFailure(kPathFileAccessError, configPath_ + ": SALUTRON.CFG (owner " +
                                             userNameOf(board.config ? board.config->ownerId : 0) + ", mode " +
                                             modeText(board.config ? board.config->permissions : 0) +
                                             ") may be written by others than the board's users, whose line 3 " +
                                             "would steer every call; chmod o-w " + configPath_);
    case BoardProblem::foreignSetGroup:
      raiseFailure(kPathFileAccessError,
                   directory + ": " + described + " gives what is made in it to its group, " + group + ", which " +
                       userNameOf(board.caller) + " is not in: SALUTRON.CFG and SALUTRON.LCK would be that " +
                       "group's to write; chgrp one of your groups " + directory + ", or chmod g-s " + directory);
    case BoardProblem::rootsBoardOpen:
      raiseFailure(openFailure(FileRefusal::accessDenied, OpenStep::writing),
                   hostDetail(configPath_, FileRefusal::accessDenied));
    case BoardProblem::othersMayWrite:
    case BoardProblem::foreignGroupMayWrite:
    case BoardProblem::foreignOwner:
      raiseFailure(kPathFileAccessError,
                   directory + ": " + described +
                       " may be written by others than the board's users, who could steer every call; "
                       "let only SALUTRON.CFG's owner (or root) own it, and its group write it only when "
                       "SALUTRON.CFG is writable by that group: chmod o-w " +
                       directory + ", and remove what others left in it");
  }
}

// Opens the lock file and waits for its lock, as long as the bound leaves.
void FileLock::takeTheLock() {
  Result<BoardLockFile> opened = openBoardLockFile(config_, kLockFileName, boardConfig_);
  if (!opened) {
    // The lock file is found through the configuration: a refusal on the
    // way to that (a link that may not be followed) is the configuration's.
    FileRefusal refusal = opened.refusal();
    // Told before anything else is looked at: a look of its own would
    // forget which link or second name the open refused.
    std::string lockDetail = hostDetail(lockFilePath(), refusal);
    Result<HandleInfo> board = files().describeEntry(config_);
    bool onTheWay = board.refusal() == refusal;
    FailureCode code = openFailure(refusal, OpenStep::writing);
    // The file system the whole board is on.
    if (refusal == FileRefusal::locksStayHome) raiseFailure(code, hostDetail(parentOf(configPath_), refusal));
    // Who may open it, and how a user becomes one of them.
    if (board && (refusal == FileRefusal::accessDenied || refusal == FileRefusal::lockOpenToOthers)) {
      Result<HandleInfo> lock = files().describeEntry({config_.directory, kLockFileName});
      // A name the call may not use at all (a second name of another's file)
      // is told as that, whoever may open the file behind it.
      if (lock.refusal() == FileRefusal::untrustedLink)
        raiseFailure(openFailure(FileRefusal::untrustedLink, OpenStep::writing),
                     hostDetail(lockFilePath(), FileRefusal::untrustedLink));
      raiseFailure(code,
                   lockFilePath() + ": " +
                       lockRefusalReason(refusal, *board, lock ? std::optional<HandleInfo>(*lock) : std::nullopt));
    }
    raiseFailure(code, onTheWay ? hostDetail(configPath_, refusal) : lockDetail);
  }
  lock_ = std::move(opened->handle);
  lockInfo_ = opened->lock;
  // Closed to others again, and why: the sysop who opened it learns it.
  if (opened->closedFrom)
    noteOnStandardError(lockClosedNote(lockFilePath(), *opened->closedFrom, lockInfo_.permissions));
  FileRefusal refusal = files().waitWriteLock(lock_, waitLeft());
  if (refusal == FileRefusal::sharingConflict) raiseFailure(kPermissionDenied, heldTooLong());
  // A file system without locks runs unlocked, as a single node would.
  if (refusal != FileRefusal::none && refusal != FileRefusal::noLocks)
    raiseFailure(transferFailure(refusal, false), hostDetail(lockFilePath(), refusal));
  locked_ = refusal == FileRefusal::none;
}

// Who kept the lock through the wait, as far as the lock file tells, and
// what frees it. A holder recorded on this host that has ended can only be
// the mount's doing: a network file system's client that kept the lock of
// a call that is gone, until the board is mounted anew.
std::string FileLock::heldTooLong() const {
  std::string path = lockFilePath();
  std::string waited = std::to_string(kLockWaitMilliseconds / 1000) + " seconds";
  LockHolder holder = files().lockHolder(lock_);
  std::string call = "call " + std::to_string(holder.process);
  if (holder.host.empty() || (holder.thisHost && !holder.running && !holder.keptElsewhere))
    return path + ": locked by another run for " + waited + " (a hung or stopped node?)";
  if (holder.thisHost && holder.running)
    return path + ": locked by " + call + " on this host for " + waited + " (hung or stopped?)";
  if (holder.thisHost)
    return path + ": locked for " + waited + ", though " + call +
           " on this host, which took the lock last, has ended: this host's mount of the board keeps the lock "
           "for no process; mount the board anew on this host to free it";
  return path + ": locked by " + call + " on host " + holder.host + " for " + waited +
         " (hung or stopped? if no such process runs there, the mount of the board on " + holder.host +
         " keeps the lock of a call that ended: mount the board anew there to free it)";
}

// Opened once, under the lock: what is read, dated and checked against
// the outputs is this file. On a board shared by several hosts, the count
// is exact only as far as the file system gives three things: a lock one
// host holds keeps every other host waiting (it reaches the server); an
// open after the lock shows what the last holder wrote and closed
// (close-to-open consistency); and the name leads to the file the last
// holder renamed in, which renewing the directory's names asks of a client
// that caches them. A name that still led to the file replaced before
// (stale, or gone for a moment) is looked up again, and so is one whose
// file vanished between the open and the first read (a client that opens
// only at the first read).
void FileLock::openTheConfiguration(const std::string& prepared, const Text& name, WhenMissing whenMissing) {
  Reading read = readTheConfiguration();
  while (vanished(read.refusal)) {
    if (waitLeft() == 0) {
      // Its name still there, the file behind it never came back: stale,
      // however the file system told it.
      read.refusal = FileRefusal::stale;
      break;
    }
    steadyClock().pause(kLookUpPauseMilliseconds);
    if (!lookUpAgain(prepared, name)) {
      read = Reading{FileRefusal::noSuchFile, false, {}};  // gone indeed
      break;
    }
    read = readTheConfiguration();
  }
  if (read.refusal == FileRefusal::noSuchFile && whenMissing == WhenMissing::proceed) return;
  if (read.refusal != FileRefusal::none)
    raiseFailure(read.transfer ? transferFailure(read.refusal, false) : openFailure(read.refusal, OpenStep::reading),
                 hostDetail(configPath_, read.refusal));
  configInfo_ = read.info;
  noteTheWritingClock(read.info);
}

// One open of the configuration, with its names renewed first, and a read
// of its first block, into a block whose bytes are not filled first: a
// small file touches little of it. The handle is kept once the read is had.
FileLock::Reading FileLock::readTheConfiguration() {
  files().renewNames(config_.directory);
  Result<FileHandle> opened = files().open(config_, FileAccess::readOnly);
  if (!opened) return Reading{opened.refusal(), false, {}};
  Reading read{FileRefusal::none, false, files().describe(*opened)};
  if (!read.info.regularFile) return Reading{FileRefusal::notRegularFile, false, read.info};
  std::unique_ptr<char[]> block(new char[read.info.blockSize]);
  TransferResult got = files().read(*opened, block.get(), read.info.blockSize);
  configStart_.assign(block.get(), got.count);
  if (got.refusal != FileRefusal::none) return Reading{got.refusal, true, read.info};
  configHandle_ = std::move(*opened);
  return read;
}

// The configuration's name found again after a pause; false when it is gone.
bool FileLock::lookUpAgain(const std::string& prepared, const Text& name) {
  HostName again = findOnHost(prepared, name.view());
  if (again.failure != 0 || !again.exists) return false;
  configPath_ = again.path;
  config_ = again.entry;
  return true;
}

// The lock file is touched, as the write will touch the configuration, to
// read the date of the clock that will date it.
void FileLock::noteTheWritingClock(const HandleInfo& info) {
  if (info.ownedByCaller) return;
  if (Result<HandleInfo> touched = files().touch(lock_)) writingClockDate_ = touched->modified;
}

// The configuration's handle, then the lock's, are given back as the
// lock's members end.
FileLock::~FileLock() {
  // A replacement still being written belongs to the holder of the lock:
  // it goes before the next node may make its own under the same name.
  abandonReplacements();
}

std::optional<CalendarDate> FileLock::configModified() const {
  return configInfo_ ? configInfo_->modified : std::nullopt;
}

std::optional<ClockReading> FileLock::configDated() const {
  if (!configInfo_ || !configInfo_->modified) return std::nullopt;
  ClockReading dated;
  dated.date = *configInfo_->modified;
  dated.epochSeconds = configInfo_->modifiedSeconds;
  dated.epochNanoseconds = configInfo_->modifiedNanoseconds;
  return dated;
}

void FileLock::refuseAsOutput(const Text& output, Where where) const {
  SiteScope scope(where);
  if (output.empty() || deviceWordOf(output.view())) return;
  PreparedName prepared = tryPrepareName(output.view());
  if (prepared.failure != 0) return;
  HostName host = findOnHost(prepared.name, output.view());
  if (host.failure != 0 || !host.exists) return;
  std::string detail = host.path + ": is the configuration or its lock file; name another output";
  if (host.path == configPath_) raiseFailure(kFileAlreadyOpen, detail);
  Result<HandleInfo> info = files().describeEntry(host.entry);
  if (!info) return;
  if ((configInfo_ && sameFile(*info, *configInfo_)) || sameFile(*info, lockInfo_))
    raiseFailure(kFileAlreadyOpen, detail);
}

void openLockedForReading(FileLock& lock, int channel, Where where) {
  SiteScope scope(where);
  // Its first block, read under the lock as it was found.
  openHeldForReading(channel, lock.configPath(), lock.takeConfigHandle(), lock.configInfo(), lock.configStart());
}

void openLockedForReplacing(const FileLock& lock, int channel, const ClockReading& stamp, Where where) {
  SiteScope scope(where);
  ReplacementGuard guard{lock.lockHandle(), kLockFileName, lock.lockInfo(), lock.configAsRead()};
  openGuardedReplacement(channel, lock.configEntry(), lock.configPath(), stamp, guard, lock.newConfigPermissions());
}

}  // namespace salutron
