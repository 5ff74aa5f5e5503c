// The caller counter and its ordinal suffix.
#pragma once

#include <optional>

#include "config/settings.h"
#include "platform/calendar.h"

namespace salutron {

// The next caller number: "1" on a new day, otherwise the stored number plus
// one. The stored time plays no part: a clock set back within a day, or two
// nodes whose clocks differ by seconds, still count on.
Text advanceCounter(const SettingsRecord& settings, bool newDay);

// A call starts a new day exactly when the configuration was last written on
// an earlier local date than the call's own reading. Every rewrite dates the
// file with the writer's reading, so a file server's clock plays no part; a
// date not known, or one in the future, counts on.
bool startsNewDay(const std::optional<CalendarDate>& written, const CalendarDate& call);

// The moment a rewrite dates the file with: the call's own reading, or the
// moment the file was dated when that falls on the next day. A node a little
// behind, just after another began the new day, or a clock stepped back over
// midnight, thus never dates the file back onto the day before, which would
// begin the new day twice. A file dated further ahead was dated by a clock
// that was wrong: the call's reading dates it anew.
ClockReading rewriteStamp(const ClockReading& call, const std::optional<ClockReading>& written);

// The number with "st", "nd", "rd" or "th".
Text ordinal(const Text& callerNumber);

}  // namespace salutron
