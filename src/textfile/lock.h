// The lock that lets the nodes of one board take turns with its
// configuration: each run reads, advances and rewrites the file while it
// holds the lock, and a set-up writes it under the same lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "text/text.h"

namespace salutron {

// How long a run waits for another node to give the lock back.
inline constexpr std::uint64_t kLockWaitMilliseconds = 30'000;

enum class WhenMissing {
  fail,    // 53, as reading the file would
  create,  // an empty file is made to lock, and removed again if nothing replaces it
};

// Holds the write lock on the existing regular file `name` until it ends.
// Failures: 53 when the file is missing, 75 when it is not a regular file
// (a FIFO or device is never waited on), 70 when another process keeps the
// lock for kLockWaitMilliseconds, or whatever fits another refusal. Where
// the file system keeps no locks, the run goes on unlocked.
class FileLock {
 public:
  FileLock(const Text& name, WhenMissing whenMissing, Where where = Where::current());
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return locked_; }

  // Refuses, with 55, an output name whose host file is the locked one, so
  // that its lines never take the place of the file. Any other name passes,
  // even one that cannot be opened: that fails at its own open.
  void refuseAsOutput(const Text& output, Where where = Where::current()) const;

 private:
  FileHandle handle_ = kNoHandle;
  std::string path_;
  HandleInfo file_;
  bool locked_ = false;
  bool created_ = false;
};

}  // namespace salutron
