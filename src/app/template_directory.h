// Line 3 of the configuration, the template directory, and the names of the
// two templates a call joins to it.
#pragma once

#include "config/settings.h"
#include "text/text.h"
#include "textfile/names.h"

namespace salutron {

// What keeps the templates' names joined to `directory` from ever being
// opened, known without a look at the host's files: 5 when a name would not
// fit in a text, 64 for a bad name (a directory without its closing
// backslash above all), 68 for a drive the host lacks; 0 when they may be.
NameVerdict judgeTemplateDirectory(const Text& directory);

}  // namespace salutron
