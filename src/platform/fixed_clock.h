// A clock that stands still at a set time, for tests.
#pragma once

#include "platform/clock.h"

namespace salutron {

class FixedClock : public Clock {
 public:
  explicit FixedClock(ClockReading reading) : reading_(reading) {}
  ClockReading now() override { return reading_; }
  void set(ClockReading reading) { reading_ = reading; }

 private:
  ClockReading reading_;
};

}  // namespace salutron
