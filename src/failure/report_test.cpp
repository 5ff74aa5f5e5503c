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
    SCOPED_TRACE(c.code);
    EXPECT_EQ(failureReportText(c.code, c.site), c.report);
    EXPECT_EQ(exitStatusFor(c.code), c.status);
  }
}

}  // namespace
}  // namespace salutron
