/*
 * Gives a descriptor back once: its number is forgotten first, so repeats return 0.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace salutron {

int Descriptor::close() noexcept {
  if (fd_ < 0) return 0;
  int error = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  return error == EINTR ? 0 : error;
}

}  // namespace salutron
