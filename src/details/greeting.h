// The greeting of the hour and the 12-hour clock text, both from the one
// reading of a call.
#pragma once

#include "text/text.h"

namespace salutron {

// "Good morning" before 12, "Good afternoon" from 12, "Good evening" from 17,
// by the hour of a time-of-day text (HH:MM:SS).
Text chooseGreeting(const Text& clock);

// The time of day of a time-of-day text (HH:MM:SS) in 12-hour form:
// "09:15 am" (mornings keep their zero), "1:05 pm", "12:30 pm", "12:05 am"
// for midnight.
Text clockTextOf(const Text& clock);

}  // namespace salutron
