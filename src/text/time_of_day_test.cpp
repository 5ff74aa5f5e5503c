/*
 * Checks the HH:MM:SS text against installed clocks and once against the clock in place by
 * default. ScopedClock puts a fixed or refusing clock behind readClock, so rounding, a full store
 * and an unreadable clock can each be provoked at will.
 */
#include "text/time_of_day.h"

#include <gtest/gtest.h>

#include "testing/platform/fixed_clock.h"

#include "platform/clock.h"

namespace salutron {
namespace {

// The readings are hours, minutes, seconds and hundredths. 49 hundredths leave the second alone
// and 50 raise it; 9:59:59.50 carries through both fields to 10:00:00, and 23:59:59.50 wraps to
// midnight.
TEST(TimeOfDayText, RoundsAtFiftyHundredthsWithItsCarries) {
  struct Case {
    ClockReading reading;
    const char* expected;
  };
  const Case cases[] = {
      {{9, 5, 7, 49}, "09:05:07"},    {{9, 5, 7, 50}, "09:05:08"},    {{9, 5, 7, 0}, "09:05:07"},
      {{9, 5, 7, 99}, "09:05:08"},    {{9, 5, 59, 50}, "09:06:00"},   {{9, 59, 59, 50}, "10:00:00"},
      {{23, 59, 59, 50}, "00:00:00"}, {{23, 59, 59, 99}, "00:00:00"}, {{23, 59, 59, 49}, "23:59:59"},
      {{0, 0, 0, 0}, "00:00:00"},     {{13, 5, 0, 0}, "13:05:00"},
  };
  for (const Case& c : cases) {
    FixedClock clock(c.reading);
    ScopedClock scoped(clock);
    EXPECT_EQ(timeOfDayText().view(), c.expected);
  }
}

TEST(TimeOfDayText, HostClockGivesEightBytesInRange) {
  Text t = timeOfDayText();
  ASSERT_EQ(t.length(), 8);
  // Reads the two digits at an offset as a number: '4' and '7' give 4 * 10 + 7 = 47.
  auto two = [&](int at) { return (t.at(at) - '0') * 10 + (t.at(at + 1) - '0'); };
  EXPECT_LT(two(0), 24);
  EXPECT_EQ(t.at(2), ':');
  EXPECT_LT(two(3), 60);
  EXPECT_EQ(t.at(5), ':');
  EXPECT_LT(two(6), 60);
}

TEST(TimeOfDayText, FullStoreRaises14) {
  FixedClock clock({12, 0, 0, 0});
  ScopedClock scoped(clock);
  // One byte less than the eight the text needs.
  ScopedTextStore store(7);
  try {
    timeOfDayText();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, 14);
  }
}

// A host clock that refuses every reading.
class UnknownClock final : public Clock {
 public:
  std::optional<ClockReading> now() override { return std::nullopt; }
};

TEST(TimeOfDayText, ClockThatCannotBeReadRaises68) {
  UnknownClock clock;
  ScopedClock scoped(clock);
  // The unary plus turns each lambda into a plain function pointer, giving both the one type that
  // the braced list needs.
  for (auto read : {+[] { timeOfDayText(); }, +[] { readClock(); }}) {
    try {
      read();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, 68);
    }
  }
}

}  // namespace
}  // namespace salutron
