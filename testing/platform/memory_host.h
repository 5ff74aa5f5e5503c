// The memory files installed for a test or a fuzz target, with their steady
// clock and device modes; every board there is the caller's own.
#pragma once

#include "testing/platform/files_memory.h"

namespace salutron {

// Installs them until it ends.
class ScopedMemoryFiles {
 public:
  explicit ScopedMemoryFiles(MemoryFiles& host) : files_(host), clock_(host.clock), modes_(host.modes) {}

 private:
  ScopedFiles files_;
  ScopedSteadyClock clock_;
  ScopedDeviceModes modes_;
};

}  // namespace salutron
