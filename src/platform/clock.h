// The host clock: the local time of day and date, replaceable by tests.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/calendar.h"
#include "platform/scoped_install.h"

namespace salutron {

// One reading of the clock: the local time of day, the local date it falls
// on, and the same moment as a count since the epoch (for file times).
struct ClockReading {
  // A time of day alone ({13, 5, 0, 0}), as tests write it.
  ClockReading(int h = 0, int m = 0, int s = 0, int cs = 0)
      : hours(h), minutes(m), seconds(s), hundredths(cs) {}

  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
  CalendarDate date;
  std::int64_t epochSeconds = 0;
  std::int64_t epochNanoseconds = 0;  // 0..999,999,999
};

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
