// A run-wide service that a test replaces for a while: the slot points at the
// replacement until the scope ends, then back at what it held before.
#pragma once

namespace salutron {

template <typename Service, Service*& (*slot)()>
class ScopedInstall {
 public:
  explicit ScopedInstall(Service& replacement) : previous_(slot()) { slot() = &replacement; }
  ~ScopedInstall() { slot() = previous_; }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  Service* previous_;
};

}  // namespace salutron
