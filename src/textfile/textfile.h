// Text line files on numbered channels: the program's only road to files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace salutron {

void openForReading(const Text& name, int channel, Where where = Where::current());
void openForWriting(const Text& name, int channel, Where where = Where::current());
Text readLine(int channel, Where where = Where::current());
// The same line into `line`, whose storage is reused.
void readLineInto(int channel, Text& line, Where where = Where::current());
void writeLine(int channel, const Text& text, Where where = Where::current());
// Copies lines from channel `from` to channel `to`, as readLine and writeLine
// would, up to the first line that holds `marker`: that one is read into
// `line` and true returned. False once `from` is at its end.
bool copyLinesUntil(int from, int to, char marker, Text& line, Where where = Where::current());
void closeChannel(int channel, Where where = Where::current());
void closeAllChannels();

// The host path of the file open on a channel; "" for a device or a channel
// that is not open.
std::string openHostPath(int channel);

// Checks a name as opening it would, without opening anything: 52 when it
// is empty, 64 (or 68) when it cannot be prepared, 64 for an over-long
// device name.
void checkFileName(const Text& name, Where where = Where::current());

// Refuses an output before anything is written: 55 when it names, or
// reaches, one of `inputs` (a template, whose art it would destroy); and
// what opening it would refuse anyway: 70 for a link the run may not
// follow, 75 for a directory, FIFO or socket. A name not there yet, or one
// that cannot be looked at, passes: its own opening tells.
void refuseOutput(const Text& output, const std::vector<Text>& inputs, Where where = Where::current());

}  // namespace salutron
