// The host clock: the local time of day and date, replaceable by tests.
#pragma once

#include <optional>

#include "platform/calendar.h"
#include "platform/scoped_install.h"

namespace salutron {

// Nothing when the host cannot tell the time (a clock call refused, or a
// moment past what the local calendar holds).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::optional<ClockReading> now() = 0;
};

// The clock in use: the host's local time unless a test installed another.
// (text/time_of_day.h's readClock fails the run when there is no reading.)
std::optional<ClockReading> tryReadClock();

// The clock tryReadClock() reads. ScopedClock installs another (not owned) until
// it ends; tests only.
Clock*& clockSlot();
using ScopedClock = ScopedInstall<Clock, clockSlot>;

}  // namespace salutron
