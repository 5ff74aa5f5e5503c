/*
 * Switches terminals to raw transfer and back through the raw-mode helpers, behind a replaceable
 * pointer.
 */
#include <unistd.h>

#include "platform/device_modes.h"
#include "platform/raw_mode_posix.h"

namespace salutron {
namespace {

class PosixDeviceModes final : public DeviceModes {
 public:
  FileRefusal switchToRaw(int number) override {
    // A device that is no terminal, such as /dev/null, succeeds unchanged.
    if (!isatty(number)) return FileRefusal::none;
    return posix::enterDeviceRawMode(number) ? FileRefusal::none : FileRefusal::deviceIo;
  }
  void restoreModes(int number) override { posix::leaveDeviceRawMode(number); }
};

PosixDeviceModes hostDeviceModes;
DeviceModes* activeDeviceModes = &hostDeviceModes;

}  // namespace

DeviceModes& deviceModes() { return *activeDeviceModes; }

// Returned by reference, so that an installer replaces the pointer itself.
DeviceModes*& deviceModesSlot() { return activeDeviceModes; }

}  // namespace salutron
