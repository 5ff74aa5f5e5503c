// A count of milliseconds that only goes forward, and a pause, for waits
// with a time limit; replaceable by tests.
#pragma once

#include <cstdint>

#include "platform/scoped_install.h"

namespace salutron {

class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  virtual std::uint64_t milliseconds() = 0;
  virtual void pause(std::uint32_t milliseconds) = 0;
};

// The steady clock in use: the host's unless a test installed another.
SteadyClock& steadyClock();

// The clock steadyClock() gives. ScopedSteadyClock installs another (not
// owned) until it ends; tests only.
SteadyClock*& steadyClockSlot();
using ScopedSteadyClock = ScopedInstall<SteadyClock, steadyClockSlot>;

}  // namespace salutron
