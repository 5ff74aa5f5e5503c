#include "details/counter.h"

#include <gtest/gtest.h>

#include "platform/fixed_clock.h"

namespace salutron {
namespace {

struct CounterCase {
  const char* stored;
  const char* lastCall;
  ClockReading clock;
  bool writtenBeforeToday;
  const char* next;
};

const CounterCase kCounter[] = {
    {"23", "12:50", {13, 5, 0, 0}, false, "24"},
    {"23", "13:05", {13, 5, 30, 0}, false, "24"},  // same minute still counts
    {"23", "23:50", {0, 5, 0, 0}, false, "1"},     // after midnight
    {"5", "10:00", {11, 0, 0, 0}, false, "6"},     // next day later: goes on ...
    {"5", "10:00", {11, 0, 0, 0}, true, "1"},      // ... unless written on an earlier day
    {"7", "9:30", {10, 15, 0, 0}, false, "1"},     // "10:15" sorts before "9:30"
    {"", "00:00", {8, 0, 0, 0}, false, "1"},
    {"abc", "00:00", {8, 0, 0, 0}, false, "1"},
    {"2.5", "00:00", {8, 0, 0, 0}, false, "3.5"},
    {"9", "00:00", {8, 0, 0, 0}, false, "10"},
    {"1,000", "00:00", {8, 0, 0, 0}, false, "2"},
    {"9999999999999999", "00:00", {8, 0, 0, 0}, false, "1D+16"},
    {"9007199254740992", "00:00", {8, 0, 0, 0}, false, "9007199254740992"},
    {"1E400", "23:59", {8, 0, 0, 0}, false, "1"},  // a new day never reads the number
};

TEST(CounterTest, AdvancesOrRestarts) {
  for (const auto& c : kCounter) {
    FixedClock clock(c.clock);
    ScopedClock use(clock);
    SCOPED_TRACE(std::string(c.stored) + " at " + c.lastCall);
    SettingsRecord settings{c.stored, c.lastCall, "\\"};
    EXPECT_EQ(advanceCounter(settings, c.writtenBeforeToday).str(), c.next);
  }
}

TEST(CounterTest, UnreadableNumbersFail) {
  FixedClock clock({12, 0, 0, 0});
  ScopedClock use(clock);
  struct {
    const char* stored;
    FailureCode code;
  } cases[] = {{"1E400", 6}, {"5%x", 0}, {"70000%", 13}, {"2.5%", 13}, {"1E400%", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SettingsRecord settings{c.stored, "00:00", "\\"};
    if (c.code == 0) {
      EXPECT_EQ(advanceCounter(settings, false).str(), "6");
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
      {"1", "1st"},       {"2", "2nd"},       {"3", "3rd"},       {"4", "4th"},
      {"9", "9th"},       {"10", "10th"},     {"11", "11th"},     {"12", "12th"},
      {"13", "13th"},     {"20", "20th"},     {"21", "21st"},     {"22", "22nd"},
      {"23", "23rd"},     {"24", "24th"},     {"100", "100th"},   {"101", "101st"},
      {"111", "111th"},   {"112", "112th"},   {"113", "113th"},   {"122", "122nd"},
      {"1011", "1011th"}, {"1012", "1012th"}, {"1013", "1013th"}, {"3.5", "3.5th"},
      {"1D+16", "1D+16th"}, {"2.1", "2.1st"},
  };
  for (const auto& [number, expected] : cases) EXPECT_EQ(ordinal(number).str(), expected);
}

}  // namespace
}  // namespace salutron
