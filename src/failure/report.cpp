/*
 * Turns a failure into console report text, a line for standard error and an exit status, using
 * only the values passed in and the message store.
 */
#include "failure/report.h"

#include <cstdio>

#include "failure/messages.h"

namespace salutron {

std::string failureReportText(FailureCode code, CallSite site) {
  if (code == kBreakCode) return std::string(*lookupMessage(kBreakCode));
  std::string report = "\r\n";
  report += failureMessage(code);
  // Four hex digits, a colon, four more and the closing NUL fill these ten bytes exactly; both
  // halves are 16-bit, so neither prints wider.
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", site.segment, site.offset);
  report += *lookupMessage(kReportIn);
  report += *lookupMessage(kReportModule);
  report += "SALUTRON";
  report += *lookupMessage(kReportAtAddress);
  report += address;
  report += "\r\n";
  return report;
}

std::string failureErrorLine(const Failure& failure) {
  std::string line = "salutron: ";
  if (!failure.subject.empty()) line += failure.subject + ": ";
  if (!failure.detail.empty()) {
    line += failure.detail;
  } else if (failure.code == kBreakCode) {
    line += "set-up broken off with Ctrl-C";
  } else {
    line += failureMessage(failure.code);
    line += " (status " + std::to_string(exitStatusFor(failure.code)) + ")";
  }
  if (!failure.wayOut.empty()) line += " (" + failure.wayOut + ")";
  return line + "\n";
}

std::string excerpt(std::string_view text) {
  constexpr std::size_t kWhole = 80;
  constexpr std::size_t kStart = 60;
  // Sizes are in bytes: 80 are quoted whole, while 81 become the first 60 followed by "... (81
  // bytes)".
  if (text.size() <= kWhole) return std::string(text);
  return std::string(text.substr(0, kStart)) + "... (" + std::to_string(text.size()) + " bytes)";
}

int exitStatusFor(FailureCode code) {
  // Code 0 falls through to 255, so a failure never exits with the status of success.
  if (code >= 1 && code <= 254) return code;
  if (code == kBreakCode) return 130;
  return 255;
}

}  // namespace salutron
