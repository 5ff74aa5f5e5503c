// A preload beside libfaketime for 32-bit targets whose libfaketime knows
// only the 32-bit time calls (Debian 12's armhf): a program built with a
// 64-bit time_t calls __clock_gettime64 and __time64, which this hands to
// the 32-bit calls that libfaketime fakes. Enough for test times before 2038.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <time.h>

#include <cstdint>

namespace {

// glibc's 64-bit struct timespec on a 32-bit target.
struct Timespec64 {
  std::int64_t seconds;
  std::int32_t nanoseconds;
  std::int32_t padding;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __clock_gettime64(clockid_t clock, Timespec64* instant) {
  timespec narrow{};
  int result = clock_gettime(clock, &narrow);
  if (result == 0) *instant = Timespec64{narrow.tv_sec, static_cast<std::int32_t>(narrow.tv_nsec), 0};
  return result;
}

__attribute__((visibility("default"))) std::int64_t __time64(std::int64_t* out) {
  std::int64_t now = time(nullptr);
  if (out != nullptr) *out = now;
  return now;
}

}  // extern "C"
