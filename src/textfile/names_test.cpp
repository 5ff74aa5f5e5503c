/*
 * Checks name preparation and device words against fixed expectations. The preparation tests go
 * through prepareFileName with the working directory set in host.cwd, so the results do not depend
 * on where the tests run. A table drives the plain cases, each giving either a prepared name or a
 * failure code, and separate tests cover working directories that are long, at the root or
 * unknown.
 */
#include "textfile/names.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

// One row of the table. The input is a std::string because one case holds a NUL byte, which a
// plain C string would end at.
struct PrepareCase {
  const char* name;
  std::string given;
  std::string prepared;  // empty: the failure below
  FailureCode failure = 0;
};

// Thirteen directories of eight characters: "C:\" and these make 120.
std::string deepPath() {
  // The leading backslash makes the path rooted, so the working directory adds nothing to the
  // length: 1 + 13 * 9 = 118, and "C:" brings it to 120.
  std::string path = "\\";
  for (int i = 0; i < 13; ++i) path += "AAAAAAAA\\";
  return path;
}

// Found by GoogleTest through the argument's namespace; a failing case is then shown by its name
// instead of its raw bytes.
void PrintTo(const PrepareCase& c, std::ostream* out) { *out << c.name; }

// Relative rows assume the working directory /bbs/node1, which PrepareTest sets. In
// TwoDotsPastTheRoot the first two ".." take away NODE1 and BBS, and the third finds only the
// root. The last two rows straddle the limit: 120 + 9 characters make 129 and pass, 120 + 10 are
// refused.
std::vector<PrepareCase> prepareCases() {
  return {
      {"NinthCharacterStartsTheExtension", "GREETINGFILE", "C:\\BBS\\NODE1\\GREETING.FIL"},
      {"LowerCaseIsRaised", "greetingfile", "C:\\BBS\\NODE1\\GREETING.FIL"},
      {"MixedCaseExtension", "SALUTRON.cfg", "C:\\BBS\\NODE1\\SALUTRON.CFG"},
      {"ExtensionKeepsThree", "notes.text", "C:\\BBS\\NODE1\\NOTES.TEX"},
      {"BaseOfEightKept", "ABCDEFGH.TXT", "C:\\BBS\\NODE1\\ABCDEFGH.TXT"},
      {"NinthThenDotIsASecondDot", "GREETINGFILE.TXT", "", 64},
      {"PlusSign", "A+B.TXT", "", 64},
      {"Asterisk", "*.BBS", "", 64},
      {"QuestionMark", "WELCOME.?BS", "", 64},
      {"SecondDot", "A.B.C", "", 64},
      {"ControlByte", std::string("A\x01", 2), "", 64},
      {"NulByte", std::string("A\0B", 3), "", 64},
      {"ReservedPunctuation", "A;B", "", 64},
      {"ColonAfterTheDrive", "C:A:B", "", 64},
      {"TwoDotsAtTheRoot", "\\..\\X", "", 64},
      {"TwoDotsPastTheRoot", "..\\..\\..\\X", "", 64},
      {"DotsBeforeAName", "..X", "", 64},
      {"ThreeDots", "...", "", 64},
      {"HiddenName", ".profile", "", 64},
      {"SingleDotComponentGoes", "DISPLAY\\.\\SALUTRON.bbs", "C:\\BBS\\NODE1\\DISPLAY\\SALUTRON.BBS"},
      {"SingleDotAtTheEnd", "DISPLAY\\.", "C:\\BBS\\NODE1\\DISPLAY"},
      {"TwoDotsTakeTheComponentBefore", "..\\NODE2\\X", "C:\\BBS\\NODE2\\X"},
      {"SlashesStayAsTyped", "display/./salutron.bbs", "C:\\BBS\\NODE1\\DISPLAY/SALUTRON.BBS"},
      {"RootWrittenWithABackslash", "/home/bbs/display", "C:\\HOME/BBS/DISPLAY"},
      {"BlanksKept", "  A B .T X", "C:\\BBS\\NODE1\\  A B .T X"},
      {"OnlyBlanks", "   ", "C:\\BBS\\NODE1\\   "},
      {"EmptyComponentKept", "A\\\\B", "C:\\BBS\\NODE1\\A\\\\B"},
      {"DriveLetterRaised", "c:\\x.y", "C:\\X.Y"},
      {"DriveWithoutPathIsTheCurrentDirectory", "C:", "C:\\BBS\\NODE1\\"},
      {"OtherDriveHasNoCurrentDirectory", "D:WELCOME.BBS", "", 68},
      {"OtherDriveFromItsRoot", "d:\\welcome.bbs", "D:\\WELCOME.BBS"},
      {"NoLetterBeforeTheColon", "1:\\X", "", 68},
      {"HighBytesKept", "caf\xe9", "C:\\BBS\\NODE1\\CAF\xe9"},
      {"Exactly129", deepPath() + "BBBBBBB.C", "C:" + deepPath() + "BBBBBBB.C"},
      {"Over129", deepPath() + "BBBBBBBB.C", "", 64},
  };
}

class PrepareTest : public MemoryFilesTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareTest, PreparesOrRefuses) {
  host.cwd = "/bbs/node1";
  const PrepareCase& c = GetParam();
  // The failure code chooses the branch, so a row with a code never has its prepared text
  // compared.
  if (c.failure != 0) {
    EXPECT_EQ(failureOf([&] { prepareFileName(Text(c.given)); }), c.failure);
  } else {
    EXPECT_EQ(prepareFileName(Text(c.given)).view(), c.prepared);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Names, PrepareTest, ::testing::ValuesIn(prepareCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The directory's last component has more than eight characters and stays whole, as only typed
// components are shortened. At the root there is nothing for ".." to remove, hence 64.
TEST_F(MemoryFilesTest, CurrentDirectoryIsUpperCasedButNotShortened) {
  host.cwd = "/home/sysop/board files.2024";
  EXPECT_EQ(prepareFileName("x").view(), "C:\\HOME\\SYSOP\\BOARD FILES.2024\\X");
  host.cwd = "/";
  EXPECT_EQ(prepareFileName("x").view(), "C:\\X");
  EXPECT_EQ(failureOf([] { prepareFileName(".."); }), 64);
}

TEST_F(MemoryFilesTest, DeepWorkingDirectoryMakesEveryRelativeNameTooLong) {
  // "C:\" takes 3 characters and the directory 126, exactly 129 in all.
  host.cwd = "/" + std::string(126, 'd');  // fills the limit; the backslash after it does not fit
  EXPECT_EQ(failureOf([] { prepareFileName("x"); }), 64);
  // A rooted name never asks for the working directory, so its length does not matter.
  EXPECT_EQ(prepareFileName("\\x").view(), "C:\\X");
}

TEST_F(MemoryFilesTest, UnknownWorkingDirectoryIsAnUnavailableDevice) {
  // With no directory to start from, a relative name fails as one on an absent drive does.
  host.cwd.reset();
  EXPECT_EQ(failureOf([] { prepareFileName("x"); }), 68);
}

TEST(DeviceWordTest, RecognisesTheWordsBeforeAColonInAnyCase) {
  EXPECT_EQ(deviceWordOf("SCRN:"), DeviceWord::screen);
  EXPECT_EQ(deviceWordOf("scrn:"), DeviceWord::screen);
  EXPECT_EQ(deviceWordOf("Kybd:anything"), DeviceWord::keyboard);
  EXPECT_EQ(deviceWordOf("CONS:"), DeviceWord::console);
  EXPECT_EQ(deviceWordOf("com2:9600,N,8"), DeviceWord::serial);
  EXPECT_EQ(deviceWordOf("LPT3:"), DeviceWord::printer);
  EXPECT_EQ(deviceWordOf("PIPE:"), DeviceWord::pipe);
  // Each misses in its own way: too short, another character at index 4, or, for LPT4:, a colon in
  // place after a word that is not known. In C:\SCRN: index 4 holds a C.
  for (const char* name : {"SCRN", "NUL", "LPT1", "LPT4:", "SCRN.TXT", "SCR:", "C:\\SCRN:"})
    EXPECT_FALSE(deviceWordOf(name).has_value()) << name;
}

}  // namespace
}  // namespace salutron::testing
