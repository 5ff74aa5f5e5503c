// The configuration file SALUTRON.CFG: three lines, the program's only state.
#pragma once

#include "platform/calendar.h"
#include "text/text.h"
#include "config/lock.h"

namespace salutron {

// The two templates, by their names in the template directory (line 3).
inline constexpr char kPlainTemplateName[] = "SALUTRON.bbs";
inline constexpr char kColourTemplateName[] = "SALUTRON.ans";

struct SettingsRecord {
  Text callerNumber;
  Text lastCallTime;
  Text templateDir;
};

// The configuration the lock found, read through the handle it opened: three
// readLine calls with no end test, 53 when the file is missing, 62 when it
// has fewer than three lines; anything after the third line is ignored.
SettingsRecord readSettings(FileLock& lock);

// Replaces that file as a whole, dated `moment`: on any failure the old file
// stays as it was, and a first one is either made whole or not at all.
void writeSettings(const FileLock& lock, const SettingsRecord& settings, const ClockReading& moment);

}  // namespace salutron
