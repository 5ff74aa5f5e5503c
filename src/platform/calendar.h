// Calendar dates and clock readings in local time: plain values, for
// telling a new day from the stored state and for passing one moment on.
#pragma once

#include <compare>
#include <cstdint>

namespace salutron {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};

// One reading of the clock: the local time of day, the local date it falls
// on, and the same moment as a count since the epoch (for file times).
struct ClockReading {
  // A time of day alone ({13, 5, 0, 0}), as tests write it.
  ClockReading(int h = 0, int m = 0, int s = 0, int cs = 0) : hours(h), minutes(m), seconds(s), hundredths(cs) {}

  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
  CalendarDate date;
  std::int64_t epochSeconds = 0;
  std::int64_t epochNanoseconds = 0;  // 0..999,999,999
};

}  // namespace salutron
