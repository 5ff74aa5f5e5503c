/*
 * Blocks signals once and later puts back the mask found before.
 */
#include "platform/held_signals_posix.h"

#include <signal.h>

namespace salutron::posix {
namespace {

bool held = false;
sigset_t found;

}  // namespace

void holdSignals() {
  // A second block would overwrite `found` with the full mask.
  if (held) return;
  sigset_t all;
  sigfillset(&all);
  held = sigprocmask(SIG_BLOCK, &all, &found) == 0;
}

void releaseSignals() {
  if (!held) return;
  held = false;
  sigprocmask(SIG_SETMASK, &found, nullptr);
}

}  // namespace salutron::posix
