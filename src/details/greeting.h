// The greeting of the hour and the 12-hour clock text, both from the clock.
#pragma once

#include "text/text.h"

namespace salutron {

// "Good morning" before 12, "Good afternoon" from 12, "Good evening" from 17,
// by the hour of a time-of-day text (HH:MM:SS).
Text chooseGreeting(const Text& clock);

// The time of day in 12-hour form: "9:15 am" would be "09:15 am" (mornings
// keep their zero), "1:05 pm", "12:30 pm", "12:05 am" for midnight.
// The text stays valid until the next call.
const Text& formClockText();

}  // namespace salutron
