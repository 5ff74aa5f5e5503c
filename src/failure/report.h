// The failure report: the words printed when a failure ends the run.
#pragma once

#include <string>

#include "failure/failure.h"

namespace salutron {

// CR LF, the message, the location, CR LF; for the break
// only "*Break*". Example: "\r\nFile not found in module SALUTRON at address 1A2B:0042\r\n".
std::string failureReportText(FailureCode code, CallSite site);

// The exit status of a run ended by this failure: the number for a numbered
// failure, 130 for the break, 255 for anything else.
int exitStatusFor(FailureCode code);

}  // namespace salutron
