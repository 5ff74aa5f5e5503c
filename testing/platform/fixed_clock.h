// A clock that stands still at a set time and date, for tests.
#pragma once

#include "platform/clock.h"

namespace salutron {

class FixedClock : public Clock {
 public:
  explicit FixedClock(ClockReading reading, CalendarDate date = {2026, 1, 15}) : reading_(reading), date_(date) {}
  std::optional<ClockReading> now() override {
    ClockReading reading = reading_;
    reading.date = date_;
    return reading;
  }
  void set(ClockReading reading) { reading_ = reading; }
  void setDate(CalendarDate date) { date_ = date; }

 private:
  ClockReading reading_;
  CalendarDate date_;
};

}  // namespace salutron
