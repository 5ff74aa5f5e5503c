// A clock preload for 32-bit targets whose libfaketime fakes only the 32-bit
// time calls (Debian 12's i386 and armhf), which end in January 2038: a
// program built with a 64-bit time_t asks __clock_gettime64, __time64 and
// __gettimeofday64, and this answers them itself, from the moment and rate
// FAKETIME gives, as libfaketime reads it ("@2040-06-01 10:00:00 x10").
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "fake_moment.h"

namespace {

// glibc's 64-bit struct timespec and struct timeval on a 32-bit target.
struct Timespec64 {
  std::int64_t seconds;
  std::int32_t nanoseconds;
  std::int32_t padding;
};
struct Timeval64 {
  std::int64_t seconds;
  std::int64_t microseconds;
};

using ClockGettime64 = int (*)(clockid_t, Timespec64*);

ClockGettime64 realClock() {
  static const auto real = reinterpret_cast<ClockGettime64>(dlsym(RTLD_NEXT, "__clock_gettime64"));
  return real;
}

// The faked clock: it stands at FAKETIME's moment at the first reading and
// from there runs its rate times as fast as the real one.
struct Start {
  Timespec64 real{};
  salutron::preload::FakeStart fake;
};

const Start& start() {
  static const Start known = [] {
    Start s;
    const char* setting = std::getenv("FAKETIME");
    if (setting == nullptr || realClock() == nullptr || realClock()(CLOCK_REALTIME, &s.real) != 0) return s;
    s.fake = salutron::preload::fakeStartFrom(setting);
    if (!s.fake.given) {
      static const char kNotUnderstood[] = "faketime_time64: FAKETIME not understood; the clock is the real one\n";
      [[maybe_unused]] ssize_t told = write(2, kNotUnderstood, sizeof kNotUnderstood - 1);
    }
    return s;
  }();
  return known;
}

void fake(Timespec64& instant) {
  const Start& s = start();
  if (!s.fake.given) return;
  std::int64_t elapsed =
      (instant.seconds - s.real.seconds) * 1'000'000'000 + (instant.nanoseconds - s.real.nanoseconds);
  auto scaled = static_cast<std::int64_t>(static_cast<double>(elapsed) * s.fake.rate);
  std::int64_t seconds = scaled / 1'000'000'000;
  std::int64_t nanoseconds = scaled % 1'000'000'000;
  if (nanoseconds < 0) {
    nanoseconds += 1'000'000'000;
    --seconds;
  }
  instant.seconds = s.fake.seconds + seconds;
  instant.nanoseconds = static_cast<std::int32_t>(nanoseconds);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __clock_gettime64(clockid_t clock, Timespec64* instant) {
  if (realClock() == nullptr) return -1;
  start();  // taken first, so that no reading comes before the start
  int result = realClock()(clock, instant);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) fake(*instant);
  return result;
}

__attribute__((visibility("default"))) std::int64_t __time64(std::int64_t* out) {
  Timespec64 now{};
  if (__clock_gettime64(CLOCK_REALTIME, &now) != 0) return -1;
  if (out != nullptr) *out = now.seconds;
  return now.seconds;
}

__attribute__((visibility("default"))) int __gettimeofday64(Timeval64* out, void*) {
  Timespec64 now{};
  if (__clock_gettime64(CLOCK_REALTIME, &now) != 0) return -1;
  if (out != nullptr) *out = Timeval64{now.seconds, now.nanoseconds / 1000};
  return 0;
}

}  // extern "C"
