// Where a faked clock starts, and how fast it runs, as FAKETIME gives it.
#pragma once

#include <cstdint>

namespace salutron::preload {

struct FakeStart {
  bool given = false;        // FAKETIME set and understood
  std::int64_t seconds = 0;  // the first reading, in seconds since 1970
  double rate = 1.0;         // how many times as fast as the real clock it runs
};

// FAKETIME's "@YYYY-MM-DD HH:MM:SS", a local time, with " xRATE" after it
// for a clock that runs RATE times as fast. Anything else is not given.
FakeStart fakeStartFrom(const char* setting);

}  // namespace salutron::preload
