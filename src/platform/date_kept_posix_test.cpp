// Which dates read back count as kept.
#include <gtest/gtest.h>

#include "platform/date_kept_posix.h"

namespace salutron {
namespace {

TEST(DateKept, EarlierByMoreThanTheResolutionIsNotKept) {
  constexpr long long kGiven = 2222222222;  // 2040-06-02 03:57:02 UTC
  struct Case {
    long long keptSeconds;
    bool kept;
  } cases[] = {
      {kGiven, true},         {kGiven + 5, true},   // a later date is no loss
      {kGiven - 1, true},     {kGiven - 2, true},   // FAT keeps even seconds
      {kGiven - 3, false},    {2147483647, false},  // the last 32-bit second
      {-2147483648LL, false},
  };
  ClockReading given;
  given.epochSeconds = kGiven;
  given.epochNanoseconds = 900'000'000;
  for (const Case& c : cases) {
    struct timespec kept {
      static_cast<time_t>(c.keptSeconds), 0
    };
    EXPECT_EQ(dateKept(kept, given), c.kept) << c.keptSeconds;
  }
}

}  // namespace
}  // namespace salutron
