#include "textfile/resolve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

// The prepared form of a host path: "/tmp/tfAb12Cd" becomes "C:\TMP\TFAB12CD".
std::string preparedFor(const std::string& hostPath) {
  std::string prepared = "C:";
  for (char c : hostPath) prepared += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return prepared;
}

class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() {
    for (const char* name : {"EXACT.TXT", "exact.txt", "lower.txt", "Mixed.Txt", "mixed.txt",
                             "longfilename", "reportjanuary", "reportjanuarz", "noext",
                             "Display/SALUTRON.bbs"}) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
      dir.write(name, name);
    }
  }
  std::string in(const std::string& component) const { return preparedFor(dir.path()) + "\\" + component; }
  ScratchDirectory dir;
};

struct ResolveCase {
  const char* name;
  const char* component;  // after the scratch directory's prepared name
  const char* found;      // host path under the scratch directory
  bool exists;
};

TEST_F(ResolveTest, FindsTheBestEntryForEachComponent) {
  const ResolveCase cases[] = {
      {"exact spelling beats an upper-cased match", "EXACT.TXT", "EXACT.TXT", true},
      {"upper-cased match", "LOWER.TXT", "lower.txt", true},
      {"upper-cased tie goes to the first in byte order", "MIXED.TXT", "Mixed.Txt", true},
      {"own 8.3 form", "LONGFILE.NAM", "longfilename", true},
      {"8.3 tie goes to the first in byte order", "REPORTJA.NUA", "reportjanuary", true},
      {"a dot with no extension adds nothing", "NOEXT.", "noext", true},
      {"directories on the way match too", "DISPLAY\\SALUTRON.BBS", "Display/SALUTRON.bbs", true},
      {"empty components are skipped", "DISPLAY\\/SALUTRON.BBS", "Display/SALUTRON.bbs", true},
      {"a missing file is made in upper case", "NEW.TXT", "NEW.TXT", false},
      {"a missing file in a matched directory", "DISPLAY\\WELCOME.BBS", "Display/WELCOME.BBS", false},
  };
  for (const ResolveCase& c : cases) {
    HostName host = resolveOnHost(in(c.component));
    EXPECT_EQ(host.path, dir.file(c.found)) << c.name;
    EXPECT_EQ(host.exists, c.exists) << c.name;
  }
}

TEST_F(ResolveTest, MissingDirectoryOnTheWayIsPathNotFound) {
  EXPECT_EQ(failureOf([&] { resolveOnHost(in("NOWHERE\\X.TXT")); }), 76);
  EXPECT_EQ(failureOf([&] { resolveOnHost(in("LOWER.TXT\\X.TXT")); }), 76);
}

TEST_F(ResolveTest, OtherDrivesHaveNoHostRoot) {
  EXPECT_EQ(failureOf([] { resolveOnHost("D:\\TMP"); }), 68);
}

TEST_F(ResolveTest, OpeningForWritingMakesTheUpperCaseNameAndReusesAnExistingOne) {
  openForWriting(Text(dir.file("new.txt")), 1);
  openForWriting(Text(dir.file("LOWER.txt")), 2);
  writeLine(1, "made");
  writeLine(2, "replaced");
  closeChannel(1);
  closeChannel(2);
  EXPECT_EQ(dir.read("NEW.TXT"), "made\r\n");
  EXPECT_FALSE(dir.exists("new.txt"));
  EXPECT_EQ(dir.read("lower.txt"), "replaced\r\n");
  EXPECT_FALSE(dir.exists("LOWER.TXT"));
}

TEST_F(ResolveTest, HostPathOfNamesOnlyExistingFiles) {
  EXPECT_EQ(hostPathOf(Text(dir.file("salutron.bbs").replace(dir.path().size(), 0, "/display"))),
            dir.file("Display/SALUTRON.bbs"));
  EXPECT_EQ(hostPathOf(Text(dir.file("missing.txt"))), std::nullopt);
  EXPECT_EQ(hostPathOf(Text(dir.file("nowhere/x.txt"))), std::nullopt);
  EXPECT_EQ(hostPathOf(Text(dir.file("a.b.c"))), std::nullopt);
  EXPECT_EQ(hostPathOf("SCRN:"), std::nullopt);
  EXPECT_EQ(hostPathOf("D:\\X"), std::nullopt);
  EXPECT_EQ(hostPathOf(""), std::nullopt);
}

TEST_F(ResolveTest, RelativeNamesStartAtTheWorkingDirectory) {
  std::string previous = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.file("Display").c_str()), 0);
  std::optional<std::string> found = hostPathOf("salutron.BBS");
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_EQ(found, dir.file("Display/SALUTRON.bbs"));
}

TEST(MatchEntryTest, PrefersExactThenUpperCaseThenShortForm) {
  EXPECT_EQ(matchEntry({"readme", "README"}, "README"), "README");
  EXPECT_EQ(matchEntry({"readme", "ReadMe"}, "README"), "ReadMe");
  EXPECT_EQ(matchEntry({"readme.markdown"}, "README.MAR"), "readme.markdown");
  EXPECT_EQ(matchEntry({"readmefile.txt"}, "READMEFI.LE"), "");  // nine and a dot: no 8.3 form
  EXPECT_EQ(matchEntry({"welcomescreen", "welcome.scr"}, "WELCOMES.CRE"), "welcomescreen");
  EXPECT_EQ(matchEntry({".hidden", "hidden"}, "HIDDEN"), "hidden");
  EXPECT_EQ(matchEntry({}, "X"), "");
}

}  // namespace
}  // namespace salutron::testing
