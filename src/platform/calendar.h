// Calendar dates in local time, for telling a new day from the stored state.
#pragma once

#include <compare>

namespace salutron {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};

}  // namespace salutron
