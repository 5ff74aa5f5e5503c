// A scratch board: a configuration file and templates in DISPLAY/, and a way
// to run one call at a set time.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "testing/e2e/binary_runner.h"

namespace salutron::testing {

// The day every call of a board is made on.
inline const std::string kCallDay = "2026-01-15";

// A file's modification time as "YYYY-MM-DD HH:MM:SS" UTC.
inline std::string modifiedTime(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "<missing>";
  std::tm parts{};
  gmtime_r(&status.st_mtime, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Sets a file's modification time to "YYYY-MM-DD HH:MM:SS" UTC (the runs' zone).
inline void setModified(const std::string& path, const std::string& when) {
  std::tm parts{};
  strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  time_t stamp = timegm(&parts);
  struct utimbuf times {
    stamp, stamp
  };
  utime(path.c_str(), &times);
}

struct Board {
  ScratchDirectory dir;

  // The configuration is dated at the start of kCallDay, whatever the real
  // clock reads, so that it counts as written today.
  Board(const std::string& config, const std::string& bbs, const std::string& ans) {
    writeConfiguration(config);
    mkdir(dir.file("DISPLAY").c_str(), 0755);
    dir.write("DISPLAY/SALUTRON.bbs", bbs);
    dir.write("DISPLAY/SALUTRON.ans", ans);
  }

  void writeConfiguration(const std::string& config) const {
    dir.write("SALUTRON.CFG", config);
    setModified(dir.file("SALUTRON.CFG"), kCallDay + " 00:00:00");
  }

  // A call at HH:MM:SS of kCallDay with the given command line; the run
  // dates the configuration it rewrites with that moment itself.
  RunResult call(const std::string& time, std::vector<std::string> args = {"welcome.bbs", "welcome.ans"}) const {
    return runSalutron(
        {.args = std::move(args), .closedInput = true, .directory = dir.path(), .fakeTime = kCallDay + " " + time});
  }
};

}  // namespace salutron::testing
