#include "platform/raw_mode_posix.h"

#include <cerrno>
#include <csignal>

#include "platform/terminal_posix.h"

namespace salutron::posix {
namespace {

// The change waits for output already queued, which the new output modes
// would otherwise treat differently.
bool setModes(int fd, const struct termios& modes) {
  int result;
  do {
    result = tcsetattr(fd, TCSADRAIN, &modes);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool enterRawMode(int fd, struct termios& found) {
  if (tcgetattr(fd, &found) != 0) return false;
  return resumeRawMode(fd, found);
}

bool resumeRawMode(int fd, const struct termios& found) {
  struct termios raw = found;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return setModes(fd, raw);
}

bool leaveRawMode(int fd, const struct termios& found) { return setModes(fd, found); }

namespace {

// A run has at most a couple of device channels open at once. Kept at
// namespace scope, where the signal handlers that hand the modes back reach
// them.
struct DeviceModes {
  volatile std::sig_atomic_t fd = -1;  // -1: a free slot
  volatile std::sig_atomic_t raw = 0;
  volatile std::sig_atomic_t outputOnly = 0;
  struct termios found {};
};
DeviceModes devices[8];

bool resumeSlot(const DeviceModes& slot) {
  if (!slot.outputOnly) return resumeRawMode(slot.fd, slot.found);
  struct termios unchanged = slot.found;
  unchanged.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return setModes(slot.fd, unchanged);
}

bool enterSlot(int fd, bool outputOnly) {
  takeSignalsForTerminal();
  for (DeviceModes& slot : devices) {
    if (slot.fd != -1) continue;
    if (tcgetattr(fd, &slot.found) != 0) return false;
    slot.outputOnly = outputOnly;
    slot.fd = fd;
    if (!resumeSlot(slot)) {
      slot.fd = -1;
      return false;
    }
    slot.raw = 1;
    return true;
  }
  // No slot left: raw all the same, handed back only at the close.
  struct termios ignored;
  return !outputOnly && enterRawMode(fd, ignored);
}

}  // namespace

bool enterDeviceRawMode(int fd) { return enterSlot(fd, false); }

bool enterDeviceRawOutput(int fd) { return enterSlot(fd, true); }

void leaveDeviceRawMode(int fd) {
  for (DeviceModes& slot : devices) {
    if (slot.fd != fd) continue;
    if (slot.raw) leaveRawMode(fd, slot.found);
    slot.raw = 0;
    slot.fd = -1;
  }
}

void leaveAllDeviceRawModes() {
  for (DeviceModes& slot : devices) {
    if (slot.fd == -1 || !slot.raw) continue;
    leaveRawMode(slot.fd, slot.found);
    slot.raw = 0;
  }
}

void resumeAllDeviceRawModes() {
  for (DeviceModes& slot : devices)
    if (slot.fd != -1 && !slot.raw && resumeSlot(slot)) slot.raw = 1;
}

}  // namespace salutron::posix
