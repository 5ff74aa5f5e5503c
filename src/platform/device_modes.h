// The modes of a character device opened as a file (a terminal named by
// its path, or standard input as the keyboard): raw transfer for a
// channel, and the modes handed back; replaceable by tests.
#pragma once

#include "platform/files.h"
#include "platform/scoped_install.h"

namespace salutron {

class DeviceModes {
 public:
  virtual ~DeviceModes() = default;
  // Character devices only: raw transfer (a terminal loses its line
  // editing, echo and translations) until restoreModes. Other devices need
  // nothing. Closing the handle hands the modes back too. `number` is the
  // host's number of the open file (FileHandle::number, or
  // kStandardInputNumber).
  virtual FileRefusal switchToRaw(int number) = 0;
  virtual void restoreModes(int number) = 0;
};

// The device modes in use: the host's unless a test installed others.
DeviceModes& deviceModes();

// The modes deviceModes() gives. ScopedDeviceModes installs others (not
// owned) until it ends; tests only.
DeviceModes*& deviceModesSlot();
using ScopedDeviceModes = ScopedInstall<DeviceModes, deviceModesSlot>;

}  // namespace salutron
