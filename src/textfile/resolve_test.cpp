/*
 * Checks how prepared and written names are matched to entries of real directories under /tmp. The
 * first tests call resolveOnHost with an empty written name, so the prepared spelling alone
 * decides. The later ones mostly go through hostPathOf, which also weighs the spelling as written
 * and gives no value where resolveOnHost would raise a failure. Relative names pass through
 * foundFrom, which moves the whole process to another working directory and back. The expectations
 * count on a host file system that tells upper from lower case.
 */
#include "textfile/resolve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/platform/host_files.h"
#include "testing/platform/large_inodes.h"
#include "testing/textfile/textfile_testing.h"
#include "text/ascii.h"

namespace salutron::testing {
namespace {

// The prepared form of a host path: "/tmp/tfAb12Cd" becomes "C:\TMP\TFAB12CD".
std::string preparedFor(const std::string& hostPath) {
  std::string prepared = "C:";
  // Nothing is shortened to 8.3 here, so a path passed in must already fit. The scratch
  // directory's own name does: "tf" and six characters make exactly eight.
  for (char c : hostPath) prepared += c == '/' ? '\\' : upperAscii(c);
  return prepared;
}

class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() {
    for (const char* name : {"EXACT.TXT", "exact.txt", "lower.txt", "Mixed.Txt", "mixed.txt", "longfilename",
                             "reportjanuary", "reportjanuarz", "noext", "Display/SALUTRON.bbs"}) {
      // Needed for Display/SALUTRON.bbs alone; for the plain names the parent is the scratch
      // directory, which is there already.
      std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
      dir.write(name, name);
    }
  }
  std::string in(const std::string& component) const { return preparedFor(dir.path()) + "\\" + component; }
  ScratchDirectory dir;
  // Declared after `dir`, so it is destroyed first, while the directory still exists.
  ScopedHostFiles call;
};

struct ResolveCase {
  const char* name;
  const char* component;  // after the scratch directory's prepared name
  const char* found;      // host path under the scratch directory
  bool exists;
};

TEST_F(ResolveTest, FindsTheBestEntryForEachComponent) {
  // Two cases rest on byte order: "Mixed.Txt" comes before "mixed.txt" because M is 4Dh and m is
  // 6Dh. For the 8.3 tie, "reportjanuary" gives the first eight letters REPORTJA and the next
  // three NUA, and "reportjanuarz" gives the same, so y before z decides.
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
    // The empty written name leaves only the prepared one to go by, so the walk starts at the host
    // root of drive C.
    HostName host = resolveOnHost(in(c.component), {});
    EXPECT_EQ(host.path, dir.file(c.found)) << c.name;
    EXPECT_EQ(host.exists, c.exists) << c.name;
  }
}

TEST_F(ResolveTest, MissingDirectoryOnTheWayIsPathNotFound) {
  // Two ways to reach 76: NOWHERE has no entry at all, while LOWER.TXT matches lower.txt, which is
  // a file and cannot be passed through.
  EXPECT_EQ(failureOf([&] { resolveOnHost(in("NOWHERE\\X.TXT"), {}); }), 76);
  EXPECT_EQ(failureOf([&] { resolveOnHost(in("LOWER.TXT\\X.TXT"), {}); }), 76);
}

TEST_F(ResolveTest, OtherDrivesHaveNoHostRoot) {
  EXPECT_EQ(failureOf([] { resolveOnHost("D:\\TMP", {}); }), 68);
}

TEST_F(ResolveTest, OpeningForWritingMakesTheUpperCaseNameAndReusesAnExistingOne) {
  // No entry matches new.txt, so it is made under its prepared spelling NEW.TXT. LOWER.txt matches
  // lower.txt ignoring case, so that file is rewritten under the name it has.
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
  // Replacing zero characters inserts: "/tmp/tfAb12Cd/salutron.bbs" becomes
  // "/tmp/tfAb12Cd/display/salutron.bbs". Both the directory and the file then differ in case from
  // what is on the host.
  EXPECT_EQ(hostPathOf(Text(dir.file("salutron.bbs").replace(dir.path().size(), 0, "/display"))),
            dir.file("Display/SALUTRON.bbs"));
  // A missing file, a missing directory and a drive without a host root all come back as no value,
  // not as a raised failure.
  EXPECT_EQ(hostPathOf(Text(dir.file("missing.txt"))), std::nullopt);
  EXPECT_EQ(hostPathOf(Text(dir.file("nowhere/x.txt"))), std::nullopt);
  EXPECT_EQ(hostPathOf(Text(dir.file("a.b.c"))), std::nullopt);
  EXPECT_EQ(hostPathOf("SCRN:"), std::nullopt);
  EXPECT_EQ(hostPathOf("D:\\X"), std::nullopt);
  EXPECT_EQ(hostPathOf(""), std::nullopt);
}

// The host path that `name` reaches in a call started in `directory`.
std::optional<std::string> foundFrom(const std::string& directory, const char* name) {
  std::string previous = std::filesystem::current_path();
  // The text returned here equals no host path, so the caller's comparison fails instead of the
  // test running in the wrong directory.
  if (chdir(directory.c_str()) != 0) return "chdir failed";
  std::optional<std::string> found;
  {
    // Made after the change of directory and gone before the change back, so the lookup runs
    // wholly inside `directory`.
    ScopedHostFiles call;
    found = hostPathOf(name);
  }
  // The working directory belongs to the whole process; going on from the wrong one would spoil
  // the tests that follow.
  if (chdir(previous.c_str()) != 0) std::abort();
  return found;
}

TEST_F(ResolveTest, RelativeNamesStartAtTheWorkingDirectory) {
  EXPECT_EQ(foundFrom(dir.file("Display"), "salutron.BBS"), dir.file("Display/SALUTRON.bbs"));
}

TEST(WrittenNameTest, ASiblingSpelledInUpperCaseIsNotTaken) {
  ScratchDirectory dir;
  ScopedHostFiles call;
  // Both directories have the prepared form NODE1, so only the spelling as written can tell them
  // apart. Going by the prepared name first would lead from node1 into its sibling's files.
  for (const char* node : {"node1", "NODE1"}) {
    std::filesystem::create_directories(dir.file(node) + "/display");
    dir.write(std::string(node) + "/SALUTRON.CFG", node);
    dir.write(std::string(node) + "/display/SALUTRON.bbs", node);
  }
  EXPECT_EQ(foundFrom(dir.file("node1"), "SALUTRON.CFG"), dir.file("node1/SALUTRON.CFG"));
  EXPECT_EQ(foundFrom(dir.file("node1"), "display\\SALUTRON.bbs"), dir.file("node1/display/SALUTRON.bbs"));
  EXPECT_EQ(hostPathOf(Text(dir.path() + "/node1/display\\SALUTRON.bbs")), dir.file("node1/display/SALUTRON.bbs"));
  // The walk leaves node1 and comes back by name, so the written spelling has to count after ".."
  // as well.
  EXPECT_EQ(foundFrom(dir.file("node1"), "..\\node1\\SALUTRON.CFG"), dir.file("node1/SALUTRON.CFG"));
  EXPECT_EQ(foundFrom(dir.file("NODE1"), "SALUTRON.CFG"), dir.file("NODE1/SALUTRON.CFG"));
}

TEST(WrittenNameTest, TakesTheWrittenSpellingThenPreparedThenCaseThenShortForm) {
  ScratchDirectory dir;
  for (const char* name : {"Board.Txt", "BOARD.TXT", "Only.Case", "newsletters", "Welcome.Ansi"}) dir.write(name, name);
  EXPECT_EQ(foundFrom(dir.path(), "Board.Txt"), dir.file("Board.Txt"));
  // Board.Txt and BOARD.TXT both equal this name ignoring case; BOARD.TXT wins because it is the
  // prepared spelling, which is tried earlier.
  EXPECT_EQ(foundFrom(dir.path(), "board.txt"), dir.file("BOARD.TXT"));
  EXPECT_EQ(foundFrom(dir.path(), "only.case"), dir.file("Only.Case"));       // only by case
  EXPECT_EQ(foundFrom(dir.path(), "NEWSLETT.ERS"), dir.file("newsletters"));  // only by 8.3 form
  EXPECT_EQ(foundFrom(dir.path(), "welcome.ansi"), dir.file("Welcome.Ansi"));
}

TEST(WrittenNameTest, TwentyThousandEntriesGiveTheSameResultAsThree) {
  ScratchDirectory small, crowded;
  for (ScratchDirectory* dir : {&small, &crowded}) {
    for (const char* name : {"SALUTRON.CFG", "lower.txt", "longfilename"}) dir->write(name, name);
  }
  for (int i = 0; i < 20000; ++i) crowded.write("caller" + std::to_string(i) + ".log", "");
  // The first two names can be settled without reading the directory, as SALUTRON.CFG is there in
  // the written or the prepared spelling. LOWER.TXT and LONGFILE.NAM need the directory read, and
  // MISSING.TXT must stay unfound among all the entries.
  for (const char* name : {"SALUTRON.CFG", "salutron.cfg", "LOWER.TXT", "LONGFILE.NAM", "MISSING.TXT"}) {
    std::optional<std::string> few = foundFrom(small.path(), name);
    std::optional<std::string> many = foundFrom(crowded.path(), name);
    EXPECT_EQ(few.has_value(), many.has_value()) << name;
    if (few && many) {
      // The two scratch directories have different names, so only the part after them is compared.
      EXPECT_EQ(few->substr(small.path().size()), many->substr(crowded.path().size())) << name;
    }
  }
}

// A board whose entries have 64-bit inode numbers: the sysop's own spelling
// is found, not passed over for a new upper-case name beside it.
TEST(WrittenNameTest, EntriesWithSixtyFourBitInodeNumbersAreFound) {
  ScratchDirectory dir;
  // The first function fills the directory, the second looks the name up and answers with a
  // number: 0 for the expected entry, 1 for another, 2 for a failure raised.
  int status = withLargeInodes(
      dir.path(), "Display",
      [](const std::string& lower) {
        std::filesystem::create_directory(lower + "/Display");
        std::ofstream(lower + "/Display/welcome.bbs") << "old";
      },
      [](const std::string& board) {
        ScopedHostFiles call;
        try {
          HostName host = resolveOnHost(preparedFor(board + "/DISPLAY/WELCOME.BBS"), {});
          // Checking `exists` as well as the path tells an entry that was found from a name that
          // would only be made.
          return host.path == board + "/Display/welcome.bbs" && host.exists ? 0 : 1;
        } catch (const Failure&) {
          return 2;
        }
      });
  if (status == kNoLargeInodes) GTEST_SKIP() << "no mount namespace or overlayfs here";
  EXPECT_EQ(status, 0) << "1: another name, 2: a failure";
}

TEST(WrittenNameTest, PrefersExactThenCaseThenShortFormAndTheFirstInByteOrder) {
  struct Case {
    std::vector<const char*> entries;
    const char* written;
    const char* found;  // "" when none stands for it
  };
  // "welcomescreen" gives WELCOMES and CRE, while "welcome.scr" is already in 8.3 form and stays
  // WELCOME.SCR, so only the first matches. Between "readme" and "ReadMe" byte order decides, R
  // being 52h and r 72h.
  const Case cases[] = {
      {{"readme", "README"}, "README", "README"},
      {{"readme", "ReadMe"}, "README", "ReadMe"},
      {{"readme.markdown"}, "README.MAR", "readme.markdown"},
      {{"readmefile.txt"}, "READMEFI.LE", ""},  // nine and a dot: no 8.3 form
      {{"welcomescreen", "welcome.scr"}, "WELCOMES.CRE", "welcomescreen"},
      {{".hidden", "hidden"}, "HIDDEN", "hidden"},
      {{}, "X", ""},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps the entries of one from matching the name of another.
    ScratchDirectory dir;
    for (const char* entry : c.entries) dir.write(entry, entry);
    std::optional<std::string> found = foundFrom(dir.path(), c.written);
    EXPECT_EQ(found.value_or(""), *c.found ? dir.file(c.found) : "") << c.written;
  }
}

}  // namespace
}  // namespace salutron::testing
