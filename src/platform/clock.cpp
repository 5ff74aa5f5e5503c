#include "platform/clock.h"

#include <ctime>

namespace salutron {

// A 32-bit time_t ends in January 2038; such a build must ask for the 64-bit
// one (_TIME_BITS=64).
static_assert(sizeof(std::time_t) >= 8, "time_t must be 64 bits");

namespace {

// The host's local time of day and date.
class SystemClock final : public Clock {
 public:
  std::optional<ClockReading> now() override {
    timespec instant{};
    if (clock_gettime(CLOCK_REALTIME, &instant) != 0) return std::nullopt;
    // The local time is worked out again only when the second has changed.
    if (instant.tv_sec != lastSecond_ || !known_) {
      known_ = localtime_r(&instant.tv_sec, &local_) != nullptr;
      if (!known_) return std::nullopt;
      lastSecond_ = instant.tv_sec;
    }
    const std::tm& local = local_;
    ClockReading reading;
    reading.hours = local.tm_hour;
    reading.minutes = local.tm_min;
    // A leap second (60) is folded into the last second of the minute.
    reading.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    reading.hundredths = static_cast<int>(instant.tv_nsec / 10'000'000);
    reading.date = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    reading.epochSeconds = instant.tv_sec;
    reading.epochNanoseconds = instant.tv_nsec;
    return reading;
  }

 private:
  bool known_ = false;
  std::time_t lastSecond_ = 0;
  std::tm local_{};
};

SystemClock systemClock;
Clock* activeClock = &systemClock;

}  // namespace

std::optional<ClockReading> tryReadClock() { return activeClock->now(); }

Clock*& clockSlot() { return activeClock; }

}  // namespace salutron
