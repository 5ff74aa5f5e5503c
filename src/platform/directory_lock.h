// An exclusive lock on the current directory, so that board nodes running at
// the same time in one directory take their caller numbers one after another.
// Nothing is created: the lock is flock(2) on the directory itself, which a
// rename inside the directory leaves in place, and it goes when the process
// ends, however it ends.
#pragma once

namespace salutron {

class DirectoryLock {
 public:
  DirectoryLock();  // waits until the lock is ours; does nothing if it cannot lock
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace salutron
