#include "details/counter.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

struct CounterCase {
  const char* stored;
  bool newDay;
  const char* next;
};

const CounterCase kCounter[] = {
    {"23", false, "24"},
    {"23", true, "1"},
    {"", false, "1"},
    {"abc", false, "1"},
    {"2.5", false, "3.5"},
    {"9", false, "10"},
    {"1,000", false, "2"},
    {"9999999999999999", false, "1D+16"},
    {"9007199254740992", false, "9007199254740992"},
    {"1E400", true, "1"},  // a new day never reads the number
};

TEST(CounterTest, AdvancesOrRestarts) {
  for (const auto& c : kCounter) {
    SCOPED_TRACE(c.stored);
    // The stored time is no part of the decision: 23:59 against any clock.
    SettingsRecord settings{c.stored, "23:59", "\\"};
    EXPECT_EQ(advanceCounter(settings, c.newDay).view(), c.next);
  }
}

TEST(CounterTest, ANewDayIsAnEarlierDateOfTheLastWrite) {
  const CalendarDate call{2026, 11, 1};
  struct {
    std::optional<CalendarDate> written;
    bool newDay;
  } cases[] = {
      {CalendarDate{2026, 10, 31}, true},
      {CalendarDate{2025, 11, 2}, true},
      {CalendarDate{2026, 11, 1}, false},  // the same date, whatever the times
      {CalendarDate{2026, 11, 2}, false},  // written "in the future": counts on
      {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(startsNewDay(c.written, call), c.newDay);
}

// A rewrite never dates the file back onto the day before the one it was
// dated on; a file dated further ahead, or on the same day, takes the call's
// reading.
TEST(CounterTest, ARewriteNeverDatesTheFileBackADay) {
  auto at = [](CalendarDate date, std::int64_t epoch) {
    ClockReading reading;
    reading.date = date;
    reading.epochSeconds = epoch;
    return reading;
  };
  const ClockReading call = at({2026, 12, 31}, 1000);
  const struct {
    std::optional<ClockReading> written;
    std::int64_t stamped;
  } cases[] = {
      {at({2027, 1, 1}, 2000), 2000},    // the next day, across a year's end: kept
      {at({2026, 12, 31}, 2000), 1000},  // the same day, later: the call's
      {at({2026, 12, 30}, 500), 1000},   // the day before
      {at({2027, 1, 2}, 3000), 1000},    // two days ahead: a wrong clock dated it
      {std::nullopt, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(rewriteStamp(call, c.written).epochSeconds, c.stamped);
  EXPECT_EQ(rewriteStamp(at({2028, 2, 28}, 0), at({2028, 2, 29}, 7)).epochSeconds, 7);  // a leap day
  EXPECT_EQ(rewriteStamp(at({2027, 2, 28}, 0), at({2027, 3, 1}, 7)).epochSeconds, 7);
}

TEST(CounterTest, UnreadableNumbersFail) {
  struct {
    const char* stored;
    FailureCode code;
  } cases[] = {{"1E400", 6}, {"5%x", 0}, {"70000%", 13}, {"2.5%", 13}, {"1E400%", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SettingsRecord settings{c.stored, "00:00", "\\"};
    if (c.code == 0) {
      EXPECT_EQ(advanceCounter(settings, false).view(), "6");
      continue;
    }
    try {
      advanceCounter(settings, false);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, c.code);
    }
  }
}

TEST(OrdinalTest, SuffixOfEveryKindOfNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1st"},
      {"2", "2nd"},
      {"3", "3rd"},
      {"4", "4th"},
      {"9", "9th"},
      {"10", "10th"},
      {"11", "11th"},
      {"12", "12th"},
      {"13", "13th"},
      {"20", "20th"},
      {"21", "21st"},
      {"22", "22nd"},
      {"23", "23rd"},
      {"24", "24th"},
      {"100", "100th"},
      {"101", "101st"},
      {"111", "111th"},
      {"112", "112th"},
      {"113", "113th"},
      {"122", "122nd"},
      {"1011", "1011th"},
      {"1012", "1012th"},
      {"1013", "1013th"},
      {"3.5", "3.5th"},
      {"2.1", "2.1st"},
      // In exponent form the suffix follows the number the text shows, a
      // mantissa moved by its exponent, never digits the text leaves out.
      {"1D+16", "1D+16th"},
      {"1D+111", "1D+111th"},
      {"9.999999999999999D+111", "9.999999999999999D+111th"},
      {"-2.5D+20", "-2.5D+20th"},
      {"1.5D-20", "1.5D-20th"},
      {"1.1D-20", "1.1D-20st"},
      {"1.2D-17", "1.2D-17nd"},
      // Past 2^64, where only the number's exact value tells its last two digits.
      {"36893488147419226112", "36893488147419226112th"},
      {"36893488147419103232", "36893488147419103232nd"},
  };
  for (const auto& [number, expected] : cases) EXPECT_EQ(ordinal(number).view(), expected);
}

}  // namespace
}  // namespace salutron
