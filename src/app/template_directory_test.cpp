#include "app/template_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/platform/host_files.h"

namespace salutron {
namespace {

// Line 3 as a call joins the templates' names to it: the verdict, and what
// its reason must say.
TEST(TemplateDirectoryTest, LineThreeThatNoCallCanUse) {
  testing::ScopedHostFiles call;  // relative names start from the working directory
  const struct {
    std::string directory;
    FailureCode failure;
    const char* says;
  } cases[] = {
      {"DISPLAY\\", 0, ""},
      {"/srv/bbs/display/", 0, ""},
      {"", 0, ""},    // the current directory
      {"C:", 0, ""},  // the current directory of drive C
      {"/srv/bbs/display", 64, "must end in a backslash, as salutron /INIT writes it: /srv/bbs/display\\"},
      {"A+B\\", 64, "the character '+' is not allowed in a name"},
      {"A+B", 64, "'+' is not allowed in a name, and the template directory must end in a backslash"},
      {"E:\\X\\", 68, "no such drive E:"},
      {"E:X", 68, "no such drive E:"},
      {std::string(32756, 'D') + "\\", 5, "32757 bytes long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory.substr(0, 40));
    NameVerdict verdict = judgeTemplateDirectory(Text(c.directory));
    EXPECT_EQ(verdict.failure, c.failure);
    EXPECT_NE(verdict.reason.find(c.says), std::string::npos) << verdict.reason;
  }
}

}  // namespace
}  // namespace salutron
