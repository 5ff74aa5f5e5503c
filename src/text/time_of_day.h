// The time of day as the eight bytes HH:MM:SS, rounded to the nearest second.
#pragma once

#include "platform/calendar.h"
#include "text/text.h"

namespace salutron {

// The clock's reading; a host that cannot tell the time fails with 68
// ("Device unavailable"): there is no time to show or store.
ClockReading readClock();

Text timeOfDayText(Where where = Where::current());

// The same text for a reading already taken. Rounding never moves the date:
// 23:59:59.5 reads "00:00:00" and still belongs to its own day.
Text timeOfDayText(const ClockReading& reading);

}  // namespace salutron
