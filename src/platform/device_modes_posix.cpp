/*
 * Switches terminals to raw mode and back through the posix helpers, and holds the pointer that
 * decides which implementation deviceModes() gives.
 */
#include <unistd.h>

#include "platform/device_modes.h"
#include "platform/raw_mode_posix.h"

namespace salutron {
namespace {

class PosixDeviceModes final : public DeviceModes {
 public:
  FileRefusal switchToRaw(FileHandle handle) override {
    // A handle that is not a terminal has no modes to change, which counts as success.
    if (!isatty(handle)) return FileRefusal::none;
    return posix::enterDeviceRawMode(handle) ? FileRefusal::none : FileRefusal::deviceIo;
  }
  void restoreModes(FileHandle handle) override { posix::leaveDeviceRawMode(handle); }
};

PosixDeviceModes hostDeviceModes;
DeviceModes* activeDeviceModes = &hostDeviceModes;

}  // namespace

DeviceModes& deviceModes() { return *activeDeviceModes; }

// Returned by reference so that a scope can replace the pointer itself; deviceModes() follows it
// at its next call.
DeviceModes*& deviceModesSlot() { return activeDeviceModes; }

}  // namespace salutron
