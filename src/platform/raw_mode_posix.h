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

// A terminal opened as a file (a device channel) in raw mode, its found modes
// kept where a signal handler can reach them: every such terminal is handed
// back when the run stops or ends on a signal, not only the operator's.
bool enterDeviceRawMode(int fd);
void leaveDeviceRawMode(int fd);
// Only the output processing off (a terminal that is standard output, whose
// input the console may still read), handed back with the others.
bool enterDeviceRawOutput(int fd);
// Async-signal-safe: every device terminal back in its found modes, or raw
// again after a stop.
void leaveAllDeviceRawModes();
void resumeAllDeviceRawModes();

}  // namespace salutron::posix
