#include "platform/clock.h"

#include <gtest/gtest.h>

#include "testing/platform/fixed_clock.h"

namespace salutron {
namespace {

TEST(Clock, HostReadingIsInRange) {
  ClockReading r = readClock();
  EXPECT_GE(r.hours, 0);
  EXPECT_LE(r.hours, 23);
  EXPECT_GE(r.minutes, 0);
  EXPECT_LE(r.minutes, 59);
  EXPECT_GE(r.seconds, 0);
  EXPECT_LE(r.seconds, 59);
  EXPECT_GE(r.hundredths, 0);
  EXPECT_LE(r.hundredths, 99);
}

TEST(Clock, ScopedClocksNestAndRestore) {
  FixedClock outer({1, 2, 3, 4});
  FixedClock inner({5, 6, 7, 8});
  ScopedClock outerScope(outer);
  {
    ScopedClock innerScope(inner);
    EXPECT_EQ(readClock().hours, 5);
  }
  EXPECT_EQ(readClock().hours, 1);
  EXPECT_EQ(readClock().hundredths, 4);
}

}  // namespace
}  // namespace salutron
