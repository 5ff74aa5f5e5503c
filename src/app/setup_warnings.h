// After the set-up has stored its answers, unchanged: what the next call
// would fail on or show wrongly, told on standard error.
#pragma once

#include "config/settings.h"

namespace salutron {

// Each finding a line "salutron: warning: ..." for standard error (written
// once the terminal is handed back): a starting number that is not a whole
// number, a template directory that cannot be a name or does not exist, a
// template that is missing, no file, or has lines ending in LF alone.
void warnAboutSetup(const SettingsRecord& stored);

}  // namespace salutron
