/*
 * Checks the report text and exit status against a table of codes and call sites, then raises
 * failures under nested way-out scopes and compares the error lines made from them.
 */
#include "failure/report.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

struct ReportCase {
  FailureCode code;
  CallSite site;
  const char* report;
  int status;
};

// Codes 1 and 200 have no text in the store and show the fallback, yet keep their own status;
// 0x9801 lies outside the numbered range and ends with 255. Sites such as 00AB:0C0D check that
// leading zeros are kept.
const ReportCase kReports[] = {
    {53, {0x1A2B, 0x0042}, "\r\nFile not found in module SALUTRON at address 1A2B:0042\r\n", 53},
    {62, {0x0000, 0xFFFF}, "\r\nInput past end of file in module SALUTRON at address 0000:FFFF\r\n", 62},
    {1, {0x00AB, 0x0C0D}, "\r\nUnprintable error in module SALUTRON at address 00AB:0C0D\r\n", 1},
    {200, {0x1234, 0x5678}, "\r\nUnprintable error in module SALUTRON at address 1234:5678\r\n", 200},
    {255, {0x0001, 0x0002}, "\r\nUnprintable error in module SALUTRON at address 0001:0002\r\n", 255},
    {kBreakCode, {0x1234, 0x5678}, "*Break*", 130},
    {14, {0x0A0B, 0x0C0D}, "\r\nOut of string space in module SALUTRON at address 0A0B:0C0D\r\n", 14},
    {0x9801, {0x1234, 0x5678}, "\r\nUnprintable error in module SALUTRON at address 1234:5678\r\n", 255},
};

TEST(FailureReportTest, TextAndExitStatus) {
  for (const auto& c : kReports) {
    // Names the code of the row in the output when an expectation fails.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(failureReportText(c.code, c.site), c.report);
    EXPECT_EQ(exitStatusFor(c.code), c.status);
  }
}

// The way out comes from the innermost scope that names the failure's code.
TEST(FailureReportTest, ErrorLineCarriesDetailAndWayOut) {
  auto raised = [](FailureCode code, const char* detail) {
    try {
      // raiseFailure does not return, so the call below is reached only without a detail, and the
      // lambda returns only from the catch.
      if (detail != nullptr) raiseFailure(code, detail);
      raiseFailure(code);
    } catch (const Failure& failure) {
      return failureErrorLine(failure);
    }
  };
  WayOut outer(53, "outer way");
  {
    WayOut inner(53, "inner way");
    // A scope for another code, though the innermost, must not hide the way out given for 53.
    WayOut other(76, "not this one");
    EXPECT_EQ(raised(53, "/srv/bbs/SALUTRON.CFG: No such file or directory"),
              "salutron: /srv/bbs/SALUTRON.CFG: No such file or directory (inner way)\n");
  }
  // The inner scope has ended, so the outer text counts again; without a detail the line shows the
  // message and status.
  EXPECT_EQ(raised(53, nullptr), "salutron: File not found (status 53) (outer way)\n");
  EXPECT_EQ(raised(62, nullptr), "salutron: Input past end of file (status 62)\n");
}

}  // namespace
}  // namespace salutron
