/*
 * Gives local calendar dates for the current moment and for a file's last modification, both
 * converted by localDate.
 */
#include "platform/calendar.h"

#include <sys/stat.h>

#include <ctime>

namespace salutron {
namespace {

CalendarDate localDate(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  return CalendarDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace

CalendarDate today() { return localDate(std::time(nullptr)); }

std::optional<CalendarDate> modifiedDate(const std::string& hostPath) {
  struct stat info {};
  // stat follows symbolic links, so the date is the target's.
  if (stat(hostPath.c_str(), &info) != 0) return std::nullopt;
  return localDate(info.st_mtime);
}

}  // namespace salutron
