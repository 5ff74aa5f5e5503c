// Template expansion: a template copied line by line into an output file,
// with the first "@GREETING@", "@TIME@" and "@NUMBER@" of each line replaced.
#pragma once

#include "details/call_details.h"

namespace salutron {

// Reads the template on channel 1 and writes the output on channel 2.
void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details);

}  // namespace salutron
