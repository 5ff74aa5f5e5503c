// The configuration file SALUTRON.CFG: three lines, the program's only state.
#pragma once

#include "text/text.h"

namespace salutron {

struct SettingsRecord {
  Text callerNumber;
  Text lastCallTime;
  Text templateDir;
};

// Three readLine calls with no end test: 53 when the file is missing, 62 when
// it has fewer than three lines; anything after the third line is ignored.
SettingsRecord readSettings();

// Replaces the file as a whole: on any failure the old file stays as it was.
void writeSettings(const SettingsRecord& settings);

}  // namespace salutron
