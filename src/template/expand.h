// Template expansion: a template copied line by line into an output file,
// with the first "@GREETING@", "@TIME@" and "@NUMBER@" of each line replaced.
#pragma once

#include "details/call_details.h"

namespace salutron {

// Reads the template on channel 1 and writes the output on channel 2.
void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details);

// One template line with its tokens replaced, in the order greeting, time,
// number, into `expanded` (its storage reused); the clock text is formed only
// when the line holds "@TIME@".
void expandLineInto(const Text& line, const CallDetails& details, Text& expanded);

}  // namespace salutron
