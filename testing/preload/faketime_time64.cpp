// A clock preload for 32-bit targets whose libfaketime fakes only the 32-bit
// time calls (Debian 12's armhf), which end in January 2038: a program built
// with a 64-bit time_t asks __clock_gettime64, __time64 and
// __gettimeofday64, and this answers them itself. SALUTRON_FAKE_EPOCH names
// the second the clock stands at on its first reading (faketime's "@" time,
// which the faketime-time64 wrapper works out); from there it runs on.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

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

// What is added to the real time: the faked start less the first reading.
std::int64_t offset() {
  static const std::int64_t seconds = [] {
    const char* epoch = std::getenv("SALUTRON_FAKE_EPOCH");
    Timespec64 now{};
    if (epoch == nullptr || realClock() == nullptr || realClock()(CLOCK_REALTIME, &now) != 0) return std::int64_t{0};
    return static_cast<std::int64_t>(std::strtoll(epoch, nullptr, 10)) - now.seconds;
  }();
  return seconds;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __clock_gettime64(clockid_t clock, Timespec64* instant) {
  if (realClock() == nullptr) return -1;
  int result = realClock()(clock, instant);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    instant->seconds += offset();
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
