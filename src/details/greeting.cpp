#include "details/greeting.h"

#include "text/number.h"

namespace salutron {
namespace {

// Hours are single-precision values, as are the thresholds they meet.
float hourOf(const Text& clock) { return static_cast<float>(parseNumber(leftPart(clock, 2))); }

// The 12-hour form of an HH:MM text.
Text twelveHourText(const Text& hhmm) {
  Text t = hhmm;
  float hour = hourOf(t);
  if (hour > 12.0f) {
    Text hourText = trimLeading(trimTrailing(formatSingle(hour + -12.0f)));
    Text padded = concatText(repeatChar(2 - textLength(hourText), " "), hourText);
    overwriteAt(t, 1, 2, padded);
    t = concatText(t, " pm");
  } else if (hour == 12.0f) {
    // The noon hour is afternoon: "12:30 pm".
    t = concatText(t, " pm");
  } else {
    // The midnight hour reads "12:05 am", never "00:05 am".
    if (hour == 0.0f) overwriteAt(t, 1, 2, "12");
    t = concatText(t, " am");
  }
  return trimLeading(t);
}

}  // namespace

Text chooseGreeting(const Text& clock) {
  float hour = hourOf(clock);
  if (hour < 12.0f) return "Good morning";
  if (hour < 17.0f) return "Good afternoon";
  return "Good evening";
}

Text clockTextOf(const Text& clock) { return twelveHourText(leftPart(clock, 5)); }

}  // namespace salutron
