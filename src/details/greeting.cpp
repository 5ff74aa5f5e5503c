#include "details/greeting.h"

#include <string>
#include <string_view>

#include "text/number.h"
#include "text/time_of_day.h"

namespace salutron {
namespace {

// Hours are single-precision values, as are the thresholds they meet.
float hourOf(const Text& clock) { return static_cast<float>(parseNumber(leftPart(clock, 2))); }

// The 12-hour form of an HH:MM text.
Text clockTextOf(const Text& hhmm) {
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

const Text& formClockText() {
  // The clock is read for every line; the text changes once a minute.
  static std::string lastHhmm;
  static Text lastClockText;
  Text now = timeOfDayText();
  std::string_view hhmm = now.view().substr(0, 5);
  if (lastClockText.empty() || hhmm != lastHhmm) {
    lastClockText = clockTextOf(leftPart(now, 5));
    lastHhmm.assign(hhmm);
  }
  return lastClockText;
}

}  // namespace salutron
