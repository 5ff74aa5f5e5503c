// A preload that plants a file where a program is about to make one: at
// the first open with O_CREAT whose name (its last part) starts with
// SALUTRON_PLANT_PREFIX, a second name of the file SALUTRON_PLANT_LINK is
// made under that very name, in the directory it is opened in, just
// before the open; the name is written to the file SALUTRON_PLANT_LOG. So
// a test can plant under a name the program picks at random, as another
// user of the directory who guessed it would, and see whether the program
// opens what it finds there.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> planted{false};

void plantBefore(int directory, const char* path, int flags) {
  if ((flags & O_CREAT) == 0 || planted) return;
  const char* prefix = std::getenv("SALUTRON_PLANT_PREFIX");
  const char* target = std::getenv("SALUTRON_PLANT_LINK");
  if (prefix == nullptr || target == nullptr) return;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strncmp(name, prefix, std::strlen(prefix)) != 0 || planted.exchange(true)) return;
  if (linkat(AT_FDCWD, target, directory, path, 0) != 0) return;
  if (const char* log = std::getenv("SALUTRON_PLANT_LOG")) {
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = write(fd, name, std::strlen(name));
    written = write(fd, "\n", 1);
    close(fd);
  }
}

// The mode argument, which is there only when the flags create.
mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

// Every open goes on as the C library's openat64, which opens any file size.
int openPlanting(int directory, const char* path, int flags, mode_t mode) {
  plantBefore(directory, path, flags);
  using OpenAt = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat64"));
  return real(directory, path, flags, mode);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openPlanting(directory, path, flags, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openPlanting(AT_FDCWD, path, flags, mode);
}

__attribute__((visibility("default"), alias("openat"))) int openat64(int directory, const char* path, int flags, ...);
__attribute__((visibility("default"), alias("open"))) int open64(const char* path, int flags, ...);

}  // extern "C"
