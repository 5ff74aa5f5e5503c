// A scratch board: a configuration file and templates in DISPLAY/, and a way
// to run one call at a set time.
#pragma once

#include <sys/stat.h>

#include <string>

#include "binary_runner.h"

namespace salutron::testing {

// A date safely before any real clock the tests run under, so that files the
// tests write now never look as if they were written on an earlier day.
inline const std::string kCallDay = "2026-01-15";

struct Board {
  ScratchDir dir;

  Board(const std::string& config, const std::string& bbs, const std::string& ans) {
    dir.write("SALUTRON.CFG", config);
    mkdir(dir.file("DISPLAY").c_str(), 0755);
    dir.write("DISPLAY/SALUTRON.bbs", bbs);
    dir.write("DISPLAY/SALUTRON.ans", ans);
  }

  // A call at HH:MM:SS of kCallDay with the given command line.
  RunResult call(const std::string& time, std::vector<std::string> args = {"welcome.bbs", "welcome.ans"}) const {
    return runSalutron({.args = std::move(args), .closedInput = true, .directory = dir.path(),
                        .fakeTime = kCallDay + " " + time});
  }
};

}  // namespace salutron::testing
