// Reading and writing lines, on files kept in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

using namespace std::string_literals;

// One file's bytes and the lines a reader must find in them. The same cases feed the copy test
// further down, so a case added here is also copied at each block size used there.
struct LineCase {
  // It becomes the end of the test's name, so it must be unique and hold letters, digits and
  // underscores alone.
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// GoogleTest finds this by the type of the argument and prints the short name instead of dumping
// the raw bytes of the case.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

std::vector<LineCase> lineCases() {
  std::string longLine(600, 'x');
  // The 511 bytes and the CR after them fill 512 bytes exactly, so the LF or the B behind that CR
  // is the 513th byte.
  std::string block(511, 'b');  // with a block of 512, the next byte opens a new block
  return {
      {"CarriageReturnLineFeed", "A\r\nB\r\n", {"A", "B"}},
      {"CarriageReturnAlone", "A\rB\r", {"A", "B"}},
      {"LineFeedAloneJoinsTheLine", "A\nB\n", {"A\nB\n"}},
      {"CrCrLfGivesAnEmptyLine", "A\r\r\nB", {"A", "", "B"}},
      {"CarriageReturnAfterLineFeedIsKept", "A\n\rB\r\n", {"A\n\rB"}},
      {"ByteAfterSeveralLineFeeds", "A\n\nB\rC", {"A\n\nB", "C"}},
      {"NulDropped", "A\0B\r\n"s, {"AB"}},
      {"NulDroppedAfterALineFeed", "A\n\0\rB\r\n"s, {"A\n", "B"}},
      {"EndOfFileMarkEndsTheData",
       "A\r\nB\r\n\x1A"
       "C\r\n",
       {"A", "B"}},
      {"EndOfFileMarkInALine",
       "AB\x1A"
       "CD",
       {"AB"}},
      {"EndOfFileMarkAfterACarriageReturn", "A\r\x1A\n", {"A"}},
      {"OnlyAnEndOfFileMark", "\x1A", {}},
      {"EmptyFile", "", {}},
      {"LongLine", longLine + "\r\n", {longLine}},
      {"LastLineWithoutLineEnd", "A\r\nlast", {"A", "last"}},
      {"LastLineEndsInALineFeed", "A\n", {"A\n"}},
      {"LineEndAcrossABlockBoundary", block + "\r\nB", {block, "B"}},
      {"PutBackAcrossABlockBoundary", block + "\rB", {block, "B"}},
      {"HighBytesUnchanged", "\xff\x80\x7f\r\n", {"\xff\x80\x7f"}},
  };
}

class LineRulesTest : public MemoryFilesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRulesTest, ReadsTheLinesAndThenEnds) {
  const LineCase& c = GetParam();
  // The file is stored in capitals and opened in small letters: preparing a name turns its letters
  // into capitals, and the open must still reach this file.
  host.addFile("/DATA.TXT", c.bytes);
  openForReading("\\data.txt", 1);
  // The loop reads at most one line more than expected, so a reader that never reports the end
  // fails the comparison instead of running forever.
  std::vector<std::string> lines;
  while (!atEnd(1) && lines.size() <= c.lines.size()) lines.emplace_back(readLine(1).view());
  EXPECT_EQ(lines, c.lines);
  EXPECT_TRUE(atEnd(1));
  EXPECT_EQ(failureOf([] { readLine(1); }), 62);
  // The failed read must leave the channel at its end, not move it or make it look readable again.
  EXPECT_TRUE(atEnd(1));
  closeChannel(1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LineRulesTest, ::testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryFilesTest, ThirdLineOfATwoLineFileIsPastTheEnd) {
  host.addFile("/SALUTRON.CFG", "1\r\n2\r\n");
  openForReading("\\SALUTRON.cfg", 1);
  EXPECT_EQ(readLine(1).view(), "1");
  EXPECT_EQ(readLine(1).view(), "2");
  EXPECT_EQ(failureOf([] { readLine(1); }), 62);
  // Reading past the end does not release the channel; the caller still has to close it.
  EXPECT_TRUE(isOpen(1));
}

TEST_F(MemoryFilesTest, LineLongerThanATextFailsAsAnOverLongText) {
  // A line may hold 32,767 bytes, so this one is too long. With blocks of 512 bytes the limit is
  // passed after about 64 reads, while the whole file would take 79, which is what the bound on
  // the reads tells apart.
  host.addFile("/LONG.TXT", std::string(40000, 'L'));
  openForReading("\\LONG.TXT", 1);
  EXPECT_EQ(failureOf([] { readLine(1); }), 5);
  // It stopped gathering at the limit instead of reading the whole file.
  EXPECT_LT(host.reads, 70);
}

// The block search must give the same lines wherever a block ends.
struct BlockEdgeCase {
  // This goes into the failure message alone, so unlike the name of a LineCase it may hold spaces
  // and commas.
  const char* name;
  std::string bytes;  // with 8-byte blocks
  std::vector<std::string> lines;
};

TEST_F(MemoryFilesTest, LinesAreTheSameWhereverABlockEnds) {
  const BlockEdgeCase cases[] = {
      {"CR last in a block, its LF first in the next", "abcdefg\r\nxyz", {"abcdefg", "xyz"}},
      {"LF last in a block takes the next block's first byte", "abcdefg\nQrest\r\n", {"abcdefg\nQrest"}},
      {"NUL last and first in a block", "abcdefg\0\0bc\r\n"s, {"abcdefgbc"}},
      {"1Ah first in a block",
       "abcdefgh\x1A"
       "after",
       {"abcdefgh"}},
      {"1Ah last in a block",
       "abcdefg\x1A"
       "after",
       {"abcdefg"}},
      {"CR last in a block, data ends there", "abcdefg\r", {"abcdefg"}},
      {"a line longer than a block", "0123456789abcdefghij\r\nz", {"0123456789abcdefghij", "z"}},
  };
  // Seven letters and a CR fill the first block of 8, which puts the LF of the first case at the
  // start of the second block.
  host.blockSize = 8;
  for (const BlockEdgeCase& c : cases) {
    host.addFile("/EDGE.TXT", c.bytes);
    openForReading("\\EDGE.TXT", 1);
    std::vector<std::string> lines;
    while (!atEnd(1)) lines.emplace_back(readLine(1).view());
    closeChannel(1);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// The copy takes runs of lines straight from the block; what it writes must
// be what reading and writing each line gives, and it must stop at the same
// marked lines, wherever the blocks end. The marker alternates between calls.
std::string copiedWithMarkers(MemoryFiles& host, bool byRuns) {
  openForReading("\\IN.TXT", 1);
  openForWriting("\\OUT.TXT", 2);
  Text line;
  FailureCode code = failureOf([&] {
    for (int call = 0;; ++call) {
      char marker = call % 2 == 0 ? '@' : '#';
      if (byRuns) {
        // The call copies the lines without the marker from channel 1 to channel 2 and leaves the
        // marked one in `line`, unwritten. False means that the data ended first.
        if (!copyLinesUntil(1, 2, marker, line)) break;
      } else {
        bool found = false;
        // The same rule spelled out line by line, as the measure for the copy by runs.
        while (!found && !atEnd(1)) {
          readLineInto(1, line);
          found = line.view().find(marker) != std::string_view::npos;
          if (!found) writeLine(2, line);
        }
        if (!found) break;
      }
      // The brackets show in the output where each call stopped and what it handed back. The input
      // ab, cd, @x, ef, #y, @z becomes ab, cd, <@x>, ef, <#y>, <@z>: the first call looks for @,
      // the second for #, the third for @ again.
      writeLine(2, Text(std::string("<") + std::string(line.view()) + ">"));
    }
  });
  closeChannel(1);
  // The close sends what still waits in the buffer, so it has to come before the file's bytes are
  // looked at.
  closeChannel(2);
  // The code stands in front of the bytes so that two ways of copying agree only if they fail
  // alike and have written the same lines before failing.
  return std::to_string(code) + ":" + host.node("/OUT.TXT").bytes;
}

TEST_F(MemoryFilesTest, CopiedRunsOfLinesMatchLineByLineCopies) {
  std::vector<std::string> inputs;
  for (const LineCase& c : lineCases()) inputs.push_back(c.bytes);
  for (const char* bytes : {"ab\r\ncd\r\n@x\r\nef\r\n#y\r\n@z\r\n", "ab\r\n@", "@\r\n#\r\n\r\n\r\n",
                            "abcdef\r\n1234567\r\nq\rr\r\ns\nt\r\nu", "abcdefg\r\n@\r\n", "s\n\r\nt\r\nu\r\n",
                            "aaaaaa\r\n\x1a@\r\n", "aaaaa\r\nb\0c\r\nd@\0\r\ne\r\n"})
    inputs.emplace_back(bytes, std::strlen(bytes));
  inputs.push_back("ab\r\nc\0d\r\n"s + "@\r\n");
  // The second line is over the limit: both ways must write x and then fail with the same code.
  inputs.push_back("x\r\n" + std::string(40000, 'L') + "\r\nz\r\n");
  // Here the line has exactly the longest length allowed, so it is copied and the marked line
  // behind it is still found.
  inputs.push_back("x\r\n" + std::string(32767, 'L') + "\r\n@\r\nz\r\n");
  // Blocks of 8 and 9 bytes cut the same input at different places, while 65,536 bytes hold each
  // input whole, so that its lines can be taken in one run.
  for (std::size_t blockSize : {std::size_t{8}, std::size_t{9}, std::size_t{65536}}) {
    host.blockSize = blockSize;
    for (const std::string& bytes : inputs) {
      host.addFile("/IN.TXT", bytes);
      // Both ways write the same output file, so the first result is taken as a string before the
      // second run replaces it.
      std::string expected = copiedWithMarkers(host, false);
      EXPECT_EQ(copiedWithMarkers(host, true), expected)
          << "block " << blockSize << ": " << ::testing::PrintToString(bytes.substr(0, 60));
    }
  }
}

// A byte 00h is dropped and counts for nothing: only the bytes kept can make
// a line too long.
TEST_F(MemoryFilesTest, DroppedNulBytesNeverMakeALineTooLong) {
  // The longest line a read can return; one kept byte more makes it fail.
  const std::string full(32767, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;  // empty with `status` set: the read fails
    // With 0 the read must succeed and give `line`, even an empty one: a file of 40,000 NULs is
    // not at its end when opened, but holds one empty line.
    int status = 0;
  };
  const Case cases[] = {
      {"only NULs", std::string(40000, '\0'), ""},
      {"a full line and a NUL", full + '\0' + "\r\n", full},
      {"a full line among NULs", std::string(20000, '\0') + full + std::string(20000, '\0') + "\r\n", full},
      {"NULs after a line feed", "a\n" + std::string(40000, '\0') + "b", "a\nb"},
      {"one kept byte too many", full + "x\r\n", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.addFile("/IN.TXT", c.bytes);
    openForReading("\\IN.TXT", 1);
    if (c.status != 0) {
      EXPECT_EQ(failureOf([] { readLine(1); }), c.status);
    } else {
      EXPECT_EQ(readLine(1).view(), c.line);
      EXPECT_TRUE(atEnd(1));
    }
    closeChannel(1);
  }
}

TEST_F(MemoryFilesTest, ReadsOneBlockPerPlatformRead) {
  host.blockSize = 512;
  std::string bytes;
  // Lines of 100 bytes do not divide a block of 512 evenly: the sixth line begins at byte 500 and
  // runs on into the second block.
  for (int i = 0; i < 13; ++i) bytes += std::string(98, 'a' + i) + "\r\n";  // 1,300 bytes
  host.addFile("/DATA.TXT", bytes);
  openForReading("\\DATA.TXT", 1);
  int lines = 0;
  while (!atEnd(1)) {
    readLine(1);
    ++lines;
  }
  EXPECT_EQ(lines, 13);
  EXPECT_EQ(host.reads, 3);  // 512, 512, 276: its size at the open tells where the data ends
}

TEST_F(MemoryFilesTest, ReplacingA1000ByteFileWithOneLineLeavesExactlyThatLine) {
  host.addFile("/OUT.TXT", std::string(1000, 'o'));
  openForWriting("\\out.txt", 2);
  writeLine(2, "X");
  EXPECT_EQ(host.node("/OUT.TXT").bytes, std::string(1000, 'o'));  // untouched until the transfer
  closeChannel(2);
  // The new content is 3 bytes long, so the close must also cut off the other 997 old ones.
  EXPECT_EQ(host.node("/OUT.TXT").bytes, "X\r\n");
}

TEST_F(MemoryFilesTest, WrittenBytesReachTheFileUnchanged) {
  openForWriting("\\OUT.TXT", 2);
  writeLine(2, "");
  // Writing to a file filters nothing: the 1Ah, the 00h and the line end inside the text all
  // arrive, followed by the line's own CR LF.
  writeLine(2, Text("\x1A\0\r\n"s));
  writeLine(2, Text(std::string(600, 'y')));
  closeChannel(2);
  EXPECT_EQ(host.node("/OUT.TXT").bytes, "\r\n\x1A\0\r\n\r\n"s + std::string(600, 'y') + "\r\n");
}

TEST_F(MemoryFilesTest, WritesOnlyWhenTheBufferIsFullAndAtClose) {
  host.blockSize = 512;
  openForWriting("\\OUT.TXT", 2);
  std::string expected;
  // Each line takes 102 bytes with its CR LF, which makes 510 for the five.
  for (int i = 0; i < 5; ++i) {
    writeLine(2, Text(std::string(100, 'a' + i)));
    expected += std::string(100, 'a' + i) + "\r\n";
  }
  EXPECT_EQ(host.writes, 0);  // 510 bytes wait in the buffer
  writeLine(2, "more");       // the 513th byte sends the first block
  expected += "more\r\n";
  EXPECT_EQ(host.writes, 1);
  // The block ends after the first two letters of "more"; the other two and the CR LF wait for the
  // close.
  EXPECT_EQ(host.node("/OUT.TXT").bytes, expected.substr(0, 512));
  closeChannel(2);
  EXPECT_EQ(host.writes, 2);
  EXPECT_EQ(host.cuts, 1);
  EXPECT_EQ(host.node("/OUT.TXT").bytes, expected);
}

TEST_F(MemoryFilesTest, CharacterDeviceGetsEachLineAtOnceWithoutEndOfFileMarks) {
  host.addDevice("/dev/tty9");
  openForWriting("/dev/TTY9", 2);
  // Opening the device switches it to raw transfer, and the close below has to undo that.
  EXPECT_EQ(host.modes.raw.size(), 1u);
  writeLine(2,
            "A\x1A"
            "B");
  EXPECT_EQ(host.node("/dev/tty9").bytes, "AB\r\n");
  // One write each for A, B, CR and LF; the 1Ah is dropped before it reaches the device.
  EXPECT_EQ(host.writes, 4);  // a one-byte buffer
  closeChannel(2);
  EXPECT_EQ(host.modes.raw.size(), 0u);
  EXPECT_EQ(host.cuts, 0);
}

TEST_F(MemoryFilesTest, ShortTransferReleasesTheChannelWithDiskFull) {
  host.blockSize = 512;
  host.addFile("/OUT.TXT", "old");
  // The line needs more than one block, so a transfer of 512 bytes starts in the middle of it and
  // finds room for 100. A transfer cut short like this gives up the channel and its handle, unlike
  // a refused one, which keeps both.
  host.spaceLeft = 100;
  openForWriting("\\OUT.TXT", 2);
  EXPECT_EQ(failureOf([] { writeLine(2, Text(std::string(600, 'z'))); }), 61);
  EXPECT_FALSE(isOpen(2));
  EXPECT_EQ(host.openHandles(), 0u);
  EXPECT_EQ(host.node("/OUT.TXT").bytes, std::string(100, 'z'));  // what was taken stays
  closeAllChannels();
}

TEST_F(MemoryFilesTest, RefusedWriteInTheMiddleKeepsTheChannel) {
  host.blockSize = 512;
  openForWriting("\\OUT.TXT", 2);
  host.writeRefusal = FileRefusal::accessDenied;
  EXPECT_EQ(failureOf([] { writeLine(2, Text(std::string(600, 'z'))); }), 75);
  EXPECT_TRUE(isOpen(2));
  host.writeRefusal = FileRefusal::deviceIo;
  // Another 600 bytes are more than a block, so this call has to transfer again whatever the first
  // failure left in the buffer, and it reports the new refusal.
  EXPECT_EQ(failureOf([] { writeLine(2, Text(std::string(600, 'z'))); }), 57);
  EXPECT_TRUE(isOpen(2));
}

TEST_F(MemoryFilesTest, RefusedReadKeepsTheChannel) {
  host.addFile("/IN.TXT", "line\r\n");
  openForReading("\\IN.TXT", 1);
  const std::pair<FileRefusal, FailureCode> cases[] = {{FileRefusal::accessDenied, 75},
                                                       {FileRefusal::sharingConflict, 70},
                                                       {FileRefusal::deviceIo, 57},
                                                       {FileRefusal::other, 75}};
  // Each round tries the same channel again, which works because a refused read leaves it open.
  for (auto [refusal, code] : cases) {
    host.readRefusal = refusal;
    EXPECT_EQ(failureOf([] { readLine(1); }), code);
  }
  host.readRefusal = FileRefusal::none;
  // The refusals lost no data: once reading works again, the line arrives whole from its first
  // byte.
  EXPECT_EQ(readLine(1).view(), "line");
}

// The keyboard opens for reading (switched to raw transfer), but no line is
// ever read from it: a template named so fails with 5 and takes no key.
TEST_F(MemoryFilesTest, KeyboardAsATemplateFailsBeforeAnyKeyIsTaken) {
  openForReading("kybd:", 1);
  openForWriting("OUT.TXT", 2);
  // The one entry is the keyboard's; the output is a regular file and is not switched.
  EXPECT_EQ(host.modes.raw.size(), 1u);
  Text line;
  // Both ways of reading must refuse the keyboard before asking the platform for a byte, which the
  // count of reads below confirms.
  EXPECT_EQ(failureOf([&] { copyLinesUntil(1, 2, '@', line); }), 5);
  EXPECT_EQ(failureOf([] { readLine(1); }), 5);
  EXPECT_EQ(host.reads, 0);
  closeChannel(1);
  closeChannel(2);
  EXPECT_EQ(host.modes.raw.size(), 0u);
}

}  // namespace
}  // namespace salutron::testing
