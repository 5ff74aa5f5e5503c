// What ends a call while it waits for the board's lock: every signal that
// would end it anyway, and SIGINT (Ctrl-C) too, which the run otherwise
// ignores. Kept by the console's side of the platform (terminal_posix.cpp),
// which knows how the run found each signal and what must be handed back.
#pragma once

#include <signal.h>

namespace salutron::posix {

// For as long as it lives, SIGINT ends the run as an ending signal does
// (the terminal handed back first, when the run took it), unless the run
// was started with SIGINT ignored; ignored again after.
class BreakEndsWait {
 public:
  BreakEndsWait();
  ~BreakEndsWait();
  BreakEndsWait(const BreakEndsWait&) = delete;
  BreakEndsWait& operator=(const BreakEndsWait&) = delete;

 private:
  bool changed_ = false;
  struct sigaction found_ {};
};

// The signals sent from outside that would end the run now (neither ignored
// nor blocked): a wait that holds them off while it asks the file system
// takes them itself in between.
void waitEndingSignals(sigset_t& set);

// Ends the run as `number` would: the terminal handed back and the status
// 128 + number when the run took the terminal, otherwise by the signal
// itself at its default. Async-signal-safe.
[[noreturn]] void endBySignal(int number);

}  // namespace salutron::posix
