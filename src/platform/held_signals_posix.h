// Signals held off while a replacement's new file exists beside its target.
#pragma once

namespace salutron::posix {

// From just before the new file is made until it has been renamed in or
// removed, every signal that can be held waits: one that comes meanwhile
// takes effect right after, when there is no new file left to remove. So no
// ending signal leaves one behind, whether the run has handlers or not, at
// the cost of two system calls. Holding twice is holding once.
void holdSignals();
void releaseSignals();

}  // namespace salutron::posix
