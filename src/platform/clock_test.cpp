/*
 * Checks that the clock in use gives a reading with its fields in range, and that a clock
 * installed in an inner scope gives way to the outer one afterwards.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "testing/platform/fixed_clock.h"

namespace salutron {
namespace {

TEST(Clock, HostReadingIsInRange) {
  ASSERT_TRUE(tryReadClock());
  ClockReading r = *tryReadClock();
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
    EXPECT_EQ(tryReadClock()->hours, 5);
  }
  // The inner scope has ended: 5 here would mean its clock was still installed.
  EXPECT_EQ(tryReadClock()->hours, 1);
  EXPECT_EQ(tryReadClock()->hundredths, 4);
}

}  // namespace
}  // namespace salutron
