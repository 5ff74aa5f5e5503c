// Calendar dates in local time, for telling a new day from the stored state.
#pragma once

#include <optional>
#include <string>

namespace salutron {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};

CalendarDate today();

// The local date on which the file at this host path was last modified;
// nothing when it cannot be asked.
std::optional<CalendarDate> modifiedDate(const std::string& hostPath);

}  // namespace salutron
