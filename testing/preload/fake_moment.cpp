// Read with 64-bit time whatever the target: the moments the tests start
// from reach past 2038 and 2106.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include "fake_moment.h"

#include <time.h>

#include <cstdlib>
#include <ctime>

namespace salutron::preload {

FakeStart fakeStartFrom(const char* setting) {
  FakeStart start;
  if (setting == nullptr || setting[0] != '@') return start;
  std::tm parts{};
  const char* rest = strptime(setting + 1, "%Y-%m-%d %H:%M:%S", &parts);
  if (rest == nullptr) return start;
  if (rest[0] == ' ' && rest[1] == 'x') {
    char* end = nullptr;
    start.rate = std::strtod(rest + 2, &end);
    if (end == rest + 2 || *end != '\0' || !(start.rate > 0)) return start;
  } else if (rest[0] != '\0') {
    return start;
  }
  parts.tm_isdst = -1;
  start.seconds = mktime(&parts);
  start.given = true;
  return start;
}

}  // namespace salutron::preload
