/*
 * Reads the host's monotonic clock in milliseconds and pauses for a given time, behind a pointer
 * that can be redirected.
 */
#include <cerrno>
#include <ctime>

#include "platform/files_posix.h"
#include "platform/steady_clock.h"

namespace salutron {

std::uint64_t posix::monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

namespace {

class PosixSteadyClock final : public SteadyClock {
 public:
  std::uint64_t milliseconds() override { return posix::monotonicMilliseconds(); }
  void pause(std::uint32_t milliseconds) override {
    // 1500 ms becomes 1 s and 500,000,000 ns: nanosleep refuses a full second of nanoseconds.
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
    // A signal leaves the unslept time in `rest`, so the next turn sleeps only that.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
};

PosixSteadyClock hostSteadyClock;
SteadyClock* activeSteadyClock = &hostSteadyClock;

}  // namespace

SteadyClock& steadyClock() { return *activeSteadyClock; }

SteadyClock*& steadyClockSlot() { return activeSteadyClock; }

}  // namespace salutron
