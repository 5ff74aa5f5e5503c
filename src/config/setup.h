// The set-up dialogue: three questions, then the configuration file.
#pragma once

#include "config/settings.h"
#include "text/text.h"

namespace salutron {

// Asks for the starting number, the time of the last call and the template
// directory, then writes the configuration file; returns what it stored.
SettingsRecord runSetup();

// The path with a backslash appended unless it already ends in one; the
// empty path becomes "\".
Text withTrailingBackslash(const Text& path);

}  // namespace salutron
