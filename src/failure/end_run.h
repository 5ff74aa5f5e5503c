// The end of a run that a failure broke off.
#pragma once

#include "failure/failure.h"

namespace salutron {

// Prints the report (or "*Break*"), closes every channel (a failure while
// closing prints its own report with the same location), waits for a key
// when the operator sits at the console, and exits with the failure's status.
[[noreturn]] void endFailedRun(const Failure& failure);

}  // namespace salutron
