/*
 * Gathers a file's bytes by repeated reads, without asking its size first.
 */
#include "platform/file_text_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace salutron {

std::optional<std::string> fileText(const char* path) {
  Descriptor fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    // Short reads are fine: 10000 bytes may come as 8192, 1808, then 0 to stop.
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace salutron
