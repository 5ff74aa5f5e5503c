// The host clock: the local time of day and date, replaceable by tests.
#pragma once

#include "platform/calendar.h"
#include "platform/scoped_install.h"

namespace salutron {

struct ClockReading {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading now() = 0;
  virtual CalendarDate today() = 0;
};

// The clock in use: the host's local time unless a test installed another.
ClockReading readClock();
CalendarDate readDate();

// The clock readClock() reads. ScopedClock installs another (not owned) until
// it ends; tests only.
Clock*& clockSlot();
using ScopedClock = ScopedInstall<Clock, clockSlot>;

}  // namespace salutron
