// For tests: the failure an operation raises.
#pragma once

#include "failure/failure.h"

namespace salutron::testing {

// The failure code `operation` raises; 0 when it returns.
template <typename Operation>
FailureCode failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace salutron::testing
