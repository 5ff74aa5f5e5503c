// Device modes kept in memory: which handles are in raw transfer now.
#pragma once

#include <functional>
#include <set>

#include "platform/device_modes.h"

namespace salutron {

class MemoryDeviceModes final : public DeviceModes {
 public:
  std::function<bool(int)> isDevice;  // the handles whose modes raw transfer changes
  FileRefusal rawRefusal = FileRefusal::none;
  std::set<int> raw;

  FileRefusal switchToRaw(int handle) override {
    if (rawRefusal != FileRefusal::none) return rawRefusal;
    if (isDevice && isDevice(handle)) raw.insert(handle);
    return FileRefusal::none;
  }
  void restoreModes(int handle) override { raw.erase(handle); }
};

}  // namespace salutron
