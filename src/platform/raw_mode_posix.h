// Raw mode on a terminal, the one definition for every user of standard
// input or a terminal opened as a file: no echo, no line editing, no signal
// keys, no translations, reads that return each byte as it comes.
#pragma once

#include <termios.h>

namespace salutron::posix {

// Saves the terminal's modes in `found` and switches it to raw mode. False
// when `fd` is no terminal or the terminal refuses.
bool enterRawMode(int fd, struct termios& found);

// Raw mode again, made from the modes saved by enterRawMode, as after a stop
// that handed them back. Async-signal-safe.
bool resumeRawMode(int fd, const struct termios& found);

// Hands back the modes saved by enterRawMode. Async-signal-safe.
bool leaveRawMode(int fd, const struct termios& found);

}  // namespace salutron::posix
