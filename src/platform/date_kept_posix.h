#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/clock.h"

namespace salutron {

// Whether the file system kept the date a call gave a file: the date read
// back may be earlier by the file system's resolution (two seconds on FAT),
// never by more. A file system whose dates end in January 2038 (ext4 with
// 128-byte inodes, XFS without bigtime) keeps its last date instead of a
// later one.
bool dateKept(const struct timespec& kept, const ClockReading& given);

// Says once a call, on standard error, that the file at `path` did not keep
// its date, and what to do about it: the board's date is what tells a new
// day, so that every call would count as a day's first.
void reportDateNotKept(const std::string& path, const struct timespec& kept, const ClockReading& given);

}  // namespace salutron
