// A steady clock that moves only when told: by a pause, or by a lock wait
// of the memory files (files_memory.h).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/steady_clock.h"

namespace salutron {

class MemorySteadyClock final : public SteadyClock {
 public:
  std::uint64_t now = 1000;
  std::function<void()> onPause;  // a call made after every pause

  std::uint64_t milliseconds() override { return now; }
  void pause(std::uint32_t milliseconds) override {
    now += milliseconds;
    if (onPause) onPause();
  }
};

}  // namespace salutron
