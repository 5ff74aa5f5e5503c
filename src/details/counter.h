// The caller counter and its ordinal suffix.
#pragma once

#include "config/settings.h"

namespace salutron {

// The next caller number: "1" on a new day (the clock's HH:MM sorts before
// the stored time, or the configuration was last written on an earlier
// date), otherwise the stored number plus one.
Text advanceCounter(const SettingsRecord& settings, bool writtenBeforeToday);

// The number with "st", "nd", "rd" or "th".
Text ordinal(const Text& callerNumber);

}  // namespace salutron
