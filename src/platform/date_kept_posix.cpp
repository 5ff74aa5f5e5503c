/*
 * Decides whether a file's date survived being stored, and words the warning for when it did not,
 * with both dates in local time.
 */
#include "platform/date_kept_posix.h"

#include <cstdio>
#include <ctime>

namespace salutron {
namespace {

constexpr long long kResolutionSeconds = 2;

std::string localText(long long seconds) {
  auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The question mark stays when the moment cannot be converted to local time.
  char text[64] = "?";
  if (localtime_r(&moment, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

bool dateKept(const struct timespec& kept, const ClockReading& given) {
  // Only whole seconds count: for a given 100, a kept 98 passes (98 + 2 = 100) and 97 does not. A
  // later date passes too.
  return static_cast<long long>(kept.tv_sec) + kResolutionSeconds >= given.epochSeconds;
}

void reportDateNotKept(const std::string& path, const struct timespec& kept, const ClockReading& given) {
  // Lasts as long as the process, so a second warning is dropped even for another path.
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::string line = "salutron: " + path + ": the file system kept the date " + localText(kept.tv_sec) + " for " +
                     localText(given.epochSeconds) +
                     ", so each call counts as the first of a new day; move the board to a file "
                     "system with dates past 2038 (ext4 with 256-byte inodes, XFS with bigtime)\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace salutron
