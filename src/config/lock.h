// The lock that lets the nodes of one board take turns with its
// configuration: each run reads, advances and rewrites the file while it
// holds the lock, and a set-up writes it under the same lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "config/trust.h"
#include "platform/files.h"
#include "text/text.h"

namespace salutron {

// How long a run waits for another node to give the lock back.
inline constexpr std::uint64_t kLockWaitMilliseconds = 30'000;

// The lock file beside the configuration.
inline constexpr char kLockFileName[] = "SALUTRON.LCK";

enum class WhenMissing {
  fail,     // 53, as reading the file would
  proceed,  // a set-up, which makes the file
};

// Holds the write lock on the board's lock file until it ends, and the
// configuration `name` as found once for the whole call: it is opened under
// the lock, read through that handle, dated by it, and rewritten under the
// host name found, so that no other spelling or file can take its place.
// Failures: 53 when the configuration is missing (WhenMissing::fail), 75
// when the lock file or the configuration is not a regular file or the lock
// file could be opened by others (a FIFO or device is never waited on), 70
// when another process keeps the lock so long that the whole wait (looking
// up the configuration and the lock file, the lock, looking the
// configuration up again) comes to kLockWaitMilliseconds, or
// whatever fits another refusal. Where the file system keeps no locks, the
// run goes on unlocked.
class FileLock {
 public:
  // `waitFrom`, when given, is the steady moment the call began waiting
  // from (steadyClock().milliseconds()), so that what it did before counts
  // in the bound too; otherwise the moment the lock is asked for.
  FileLock(const Text& name, WhenMissing whenMissing, std::optional<std::uint64_t> waitFrom = std::nullopt,
           Where where = Where::current());
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The locked handle, for a replacement to check that it still holds the
  // lock; nullptr where the file system keeps none.
  const FileHandle* lockHandle() const { return locked_ ? &lock_ : nullptr; }

  // The configuration's host path, found once; whether it existed under the lock.
  const std::string& configPath() const { return configPath_; }
  // The same file as the operations on it name it.
  const Entry& configEntry() const { return config_; }
  // The lock file beside it, for a failure's detail, and as it was opened.
  std::string lockFilePath() const;
  const HandleInfo& lockInfo() const { return lockInfo_; }
  // The bits a first configuration is made with (see BoardTrust).
  std::uint32_t newConfigPermissions() const { return newConfigPermissions_; }
  // The local date of its last change, from the handle opened under the lock.
  std::optional<CalendarDate> configModified() const;
  // The same moment as a reading of a clock, for dating the rewrite.
  std::optional<ClockReading> configDated() const;
  // Today's date by the clock that will date the rewrite, when that is not
  // the call's own: the running user may not set the times of a file he
  // does not own (a member's in-place rewrite), so the write dates it, by
  // the clock of the host or the file server.
  std::optional<CalendarDate> writingClockDate() const { return writingClockDate_; }

  // Hands the configuration's handle, opened under the lock, to the caller
  // (once; none when there is none).
  FileHandle takeConfigHandle() { return std::move(configHandle_); }
  // What that handle showed when it was opened.
  HandleInfo configInfo() const { return configInfo_.value_or(HandleInfo{}); }
  // The same, or nothing when there was no configuration under the lock: what
  // a replacement checks the file against just before it takes its place.
  const std::optional<HandleInfo>& configAsRead() const { return configInfo_; }
  // Its first block, read through that handle under the lock: a file that
  // vanished between the open and the read was looked up again.
  const std::string& configStart() const { return configStart_; }

  // Refuses, with 55, an output name whose host file is the configuration or
  // the lock file, so that its lines never take their place. Any other name
  // passes, even one that cannot be opened: that fails at its own open.
  void refuseAsOutput(const Text& output, Where where = Where::current()) const;

 private:
  void actForTheBoard(WhenMissing whenMissing);
  void refuseBoard(BoardProblem problem, const BoardDescription& board) const;
  void takeTheLock();
  std::string heldTooLong() const;
  void openTheConfiguration(const std::string& prepared, const Text& name, WhenMissing whenMissing);
  struct Reading {
    FileRefusal refusal = FileRefusal::none;
    bool transfer = false;  // the refusal is the read's, not the open's
    HandleInfo info;
  };
  Reading readTheConfiguration();
  bool lookUpAgain(const std::string& prepared, const Text& name);
  void noteTheWritingClock(const HandleInfo& info);
  // What the bound leaves of the wait, in milliseconds.
  std::uint64_t waitLeft() const;

  // Given back last, after the configuration's handle, however the lock ends.
  FileHandle lock_;
  HandleInfo lockInfo_;
  std::string configPath_;
  Entry config_;
  std::optional<HandleInfo> configInfo_;
  FileHandle configHandle_;
  std::optional<CalendarDate> writingClockDate_;
  std::string configStart_;
  bool locked_ = false;
  std::uint64_t waitStart_ = 0;  // the steady moment the bound counts from
  std::uint32_t newConfigPermissions_ = 0644;
  std::optional<HandleInfo> boardConfig_;  // the configuration as the board was judged
};

// The configuration on a channel: read through the handle the lock opened,
// or replaced under the host name the lock found (dated `stamp`), put in
// place only while the lock holds.
void openLockedForReading(FileLock& lock, int channel, Where where = Where::current());
void openLockedForReplacing(const FileLock& lock, int channel, const ClockReading& stamp,
                            Where where = Where::current());

}  // namespace salutron
