// Template expansion: a template copied line by line into an output file,
// with the first "@GREETING@", "@TIME@" and "@NUMBER@" of each line replaced.
#pragma once

#include <string>

#include "details/call_details.h"

namespace salutron {

// Reads the template on channel 1 and writes the output on channel 2.
void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details);

// One template line expanded into `expanded`, by way of `work`, whose storage
// the caller keeps from line to line. Raises 5 when the line grows past what
// a text can hold, naming the template open on channel 1.
void expandLine(const Text& line, const CallDetails& details, std::string& work, Text& expanded);

}  // namespace salutron
