// The time of day as the eight bytes HH:MM:SS, rounded to the nearest second,
// and today's date.
#pragma once

#include "platform/calendar.h"
#include "text/text.h"

namespace salutron {

Text timeOfDayText(Where where = Where::current());

// The local date of the clock in use.
CalendarDate today();

}  // namespace salutron
