/*
 * Sets a fixed clock to moments on both sides of the hours where the greeting or the 12-hour text
 * changes, and checks both texts as made from timeOfDayText.
 */
#include "details/greeting.h"

#include <gtest/gtest.h>

#include "testing/platform/fixed_clock.h"
#include "text/time_of_day.h"

namespace salutron {
namespace {

struct HourCase {
  ClockReading clock;
  const char* greeting;
  const char* clockText;
};

// Noon is "pm" and the midnight hour "12:MM am"; mornings keep their zero.
const HourCase kHours[] = {
    {{0, 5, 0, 0}, "Good morning", "12:05 am"},
    {{0, 59, 59, 0}, "Good morning", "12:59 am"},
    {{1, 5, 0, 0}, "Good morning", "01:05 am"},
    {{9, 15, 0, 0}, "Good morning", "09:15 am"},
    {{11, 59, 0, 0}, "Good morning", "11:59 am"},
    {{11, 59, 59, 50}, "Good afternoon", "12:00 pm"},  // rounds to the next second
    {{12, 0, 0, 0}, "Good afternoon", "12:00 pm"},
    {{12, 30, 0, 0}, "Good afternoon", "12:30 pm"},
    {{13, 5, 0, 0}, "Good afternoon", "1:05 pm"},
    {{16, 59, 0, 0}, "Good afternoon", "4:59 pm"},
    {{17, 0, 0, 0}, "Good evening", "5:00 pm"},
    {{21, 15, 0, 0}, "Good evening", "9:15 pm"},
    {{22, 0, 0, 0}, "Good evening", "10:00 pm"},
    {{23, 59, 0, 0}, "Good evening", "11:59 pm"},
    {{23, 59, 59, 99}, "Good morning", "12:00 am"},  // rounds past midnight
};

TEST(GreetingTest, GreetingAndClockTextFollowTheHour) {
  for (const auto& c : kHours) {
    FixedClock clock(c.clock);
    // timeOfDayText takes no clock, so this one must stay in place until both calls below are
    // done.
    ScopedClock use(clock);
    SCOPED_TRACE(c.clockText);
    // The hour is judged after rounding: 23:59:59.99 becomes midnight, so its greeting is the
    // morning's, not the evening's.
    EXPECT_EQ(chooseGreeting(timeOfDayText()).view(), c.greeting);
    EXPECT_EQ(clockTextOf(timeOfDayText()).view(), c.clockText);
  }
}
}  // namespace
}  // namespace salutron
