// The host's own files for a test, held as one call holds them, installed
// until the test's scope ends (and every directory it entered given back).
#pragma once

#include "platform/files_posix.h"

namespace salutron::testing {

class ScopedHostFiles {
 public:
  ScopedHostFiles() : use_(host_) {}
  PosixFiles& host() { return host_; }

 private:
  PosixFiles host_;
  ScopedFiles use_;
};

}  // namespace salutron::testing
