#include "platform/raw_mode_posix.h"

#include <cerrno>
#include <csignal>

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

// A run has at most a couple of device channels open at once.
struct DeviceModes {
  volatile std::sig_atomic_t fd = -1;  // -1: a free slot
  volatile std::sig_atomic_t raw = 0;
  struct termios found {};
};
DeviceModes devices[8];

}  // namespace

bool enterDeviceRawMode(int fd) {
  for (DeviceModes& slot : devices) {
    if (slot.fd != -1) continue;
    if (!enterRawMode(fd, slot.found)) return false;
    slot.raw = 1;
    slot.fd = fd;
    return true;
  }
  // No slot left: raw all the same, handed back only at the close.
  struct termios ignored;
  return enterRawMode(fd, ignored);
}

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
    if (slot.fd != -1 && !slot.raw && resumeRawMode(slot.fd, slot.found)) slot.raw = 1;
}

}  // namespace salutron::posix
