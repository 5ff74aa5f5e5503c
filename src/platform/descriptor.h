// A host descriptor that the program opened, owned: given back to the host
// when its owner ends, or by close(), which tells the host's answer.
#pragma once

#include <utility>

namespace salutron {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  // The host's number for it; -1 when it holds none.
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Hands the descriptor over to a keeper of its own, for the rest of the run.
  int release() { return std::exchange(fd_, -1); }

  // Gives the descriptor back now: 0, or the host's error (errno) from the
  // closing. Linux lets the descriptor go even when it reports an error,
  // so it is never retried, and an interruption is no error.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace salutron
