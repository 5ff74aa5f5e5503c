// The time of day as the eight bytes HH:MM:SS, rounded to the nearest second.
#pragma once

#include "text/text.h"

namespace salutron {

Text timeOfDayText(Where where = Where::current());

}  // namespace salutron
