// The failure report: the words printed when a failure ends the run.
#pragma once

#include <string>
#include <string_view>

#include "failure/failure.h"

namespace salutron {

// CR LF, the message, the location, CR LF; for the break
// only "*Break*". Example: "\r\nFile not found in module SALUTRON at address 1A2B:0042\r\n".
std::string failureReportText(FailureCode code, CallSite site);

// The line for standard error: "salutron: ", what the failure is about
// when a stage named it, the failure's detail (or its message and status
// when it has none) and its way out in parentheses;
// ends in LF. Example: "salutron: /srv/bbs/SALUTRON.CFG: No such file or
// directory (run salutron /INIT in this directory to make it)\n".
std::string failureErrorLine(const Failure& failure);

// A text as a failure's line quotes it: whole when short, else its start
// and its length ("AAAA... (32761 bytes)"), so that the line stays a line.
std::string excerpt(std::string_view text);

// The exit status of a run ended by this failure: the number for a numbered
// failure, 130 for the break, 255 for anything else.
int exitStatusFor(FailureCode code);

}  // namespace salutron
