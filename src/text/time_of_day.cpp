#include "text/time_of_day.h"

#include "failure/codes.h"
#include "failure/failure.h"
#include "platform/clock.h"

namespace salutron {
namespace {

void putTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

ClockReading readClock() {
  std::optional<ClockReading> reading = tryReadClock();
  if (!reading) raiseFailure(kDeviceUnavailable);
  return *reading;
}

Text timeOfDayText(Where where) {
  SiteScope scope(where);
  return timeOfDayText(readClock());
}

Text timeOfDayText(const ClockReading& reading) {
  int hours = reading.hours;
  int minutes = reading.minutes;
  int seconds = reading.seconds;
  // Half a second or more counts as the next second, with its carries up to
  // midnight; the date is not touched.
  if (reading.hundredths >= 50) {
    if (++seconds == 60) {
      seconds = 0;
      if (++minutes == 60) {
        minutes = 0;
        if (++hours == 24) hours = 0;
      }
    }
  }
  char bytes[8] = {0, 0, ':', 0, 0, ':', 0, 0};
  putTwoDigits(bytes, hours);
  putTwoDigits(bytes + 3, minutes);
  putTwoDigits(bytes + 6, seconds);
  return Text(std::string_view(bytes, sizeof bytes));
}

}  // namespace salutron
