// The host clock: the local time of day and date, replaceable by tests.
#pragma once

#include "platform/calendar.h"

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

// Installs `clock` (not owned) until a ScopedClock ends; tests only.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace salutron
