#include "platform/raw_mode_posix.h"

#include <cerrno>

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

}  // namespace salutron::posix
