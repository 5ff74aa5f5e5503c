// Text line files on numbered channels: the program's only road to files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "text/text.h"

namespace salutron {

void openForReading(const Text& name, int channel, Where where = Where::current());
void openForWriting(const Text& name, int channel, Where where = Where::current());
// Whether the data of a channel being read have ended (54 for one being
// written, 5 for a named device).
bool atEnd(int channel, Where where = Where::current());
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

// Checks an output's name as opening it for writing would, without looking
// at the host's files: 52 when it is empty, 64 (or 68) when it cannot be
// prepared, 68 for a drive the host lacks, 64 for a directory's name or an
// over-long device name, 54 or 68 for a device that cannot be written.
void checkOutputName(const Text& name, Where where = Where::current());

// A file the caller opened and read the start of itself (under a lock of
// its own), on a channel: `start` is read first, then the handle goes on
// from where that left it. The channel owns the handle from here on; no
// handle is a missing file, 53.
void openHeldForReading(int channel, const std::string& hostPath, FileHandle handle, const HandleInfo& info,
                        const std::string& start, Where where = Where::current());

// Opens a channel that replaces the file `target` (the host file
// `hostPath`) when it closes (see Replacement), dated `stamp`, and put in
// place only while `guard` holds; a target not there yet is made with
// `newFilePermissions`.
void openGuardedReplacement(int channel, const Entry& target, const std::string& hostPath, const ClockReading& stamp,
                            const ReplacementGuard& guard, std::optional<std::uint32_t> newFilePermissions,
                            Where where = Where::current());

// Breaks off every replacement still being written: each new file goes,
// and the file it would have replaced stays as it was.
void abandonReplacements();

}  // namespace salutron
