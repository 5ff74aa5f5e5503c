#include "platform/clock.h"

#include <ctime>

namespace salutron {
namespace {

// The host's local time of day and date.
class SystemClock final : public Clock {
 public:
  ClockReading now() override {
    timespec instant{};
    clock_gettime(CLOCK_REALTIME, &instant);
    // The local time is worked out again only when the second has changed.
    if (instant.tv_sec != lastSecond_ || !known_) {
      localtime_r(&instant.tv_sec, &local_);
      lastSecond_ = instant.tv_sec;
      known_ = true;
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

ClockReading readClock() { return activeClock->now(); }

Clock*& clockSlot() { return activeClock; }

}  // namespace salutron
