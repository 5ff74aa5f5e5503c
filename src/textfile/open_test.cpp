// Opening channels: numbers, modes, names already open, refusals, devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/textfile/textfile_testing.h"

namespace salutron::testing {
namespace {

using namespace std::string_literals;

// The device is already open when the switch to raw is refused, so pathChannel has to close the
// handle before it raises. The channel joins the table only after pathChannel returns, which is
// why number 2 stays free.
TEST_F(MemoryFilesTest, DeviceThatCannotBeSwitchedToRawIsAnIoError) {
  host.addDevice("/dev/tty9");
  host.modes.rawRefusal = FileRefusal::deviceIo;
  EXPECT_EQ(failureOf([] { openForWriting("/dev/tty9", 2); }), 57);
  EXPECT_FALSE(isOpen(2));
  EXPECT_EQ(host.openHandles(), 0u);
}

// What is wrong with the channel number or mode, in the order it is checked.

TEST_F(MemoryFilesTest, ChannelNumbersAndModes) {
  host.addFile("/IN.TXT", "line\r\n");
  // An empty name gives the bad number failure, 52, although channel 1 would do: openChannel looks
  // at the name before the number.
  EXPECT_EQ(failureOf([] { openForReading("", 1); }), 52);
  EXPECT_EQ(failureOf([] { openForReading("\\IN.TXT", 0); }), 52);
  EXPECT_EQ(failureOf([] { openForReading("\\IN.TXT", 256); }), 52);
  EXPECT_EQ(failureOf([] { openForReading("\\A.B.C", 256); }), 64);  // the name comes first
  // Reading, writing and asking for the end need an open channel, while closing a number that has
  // none raises nothing, even for 0 and 256.
  for (int unopened : {0, 3, 256}) {
    EXPECT_EQ(failureOf([&] { readLine(unopened); }), 52);
    EXPECT_EQ(failureOf([&] { atEnd(unopened); }), 52);
    EXPECT_EQ(failureOf([&] { writeLine(unopened, "x"); }), 52);
    EXPECT_EQ(failureOf([&] { closeChannel(unopened); }), 0);
  }
  openForReading("\\IN.TXT", 1);
  openForWriting("\\OUT.TXT", 2);
  EXPECT_EQ(failureOf([] { openForReading("\\IN.TXT", 1); }), 55);
  // The number is found in use before the name is looked up on the host, so the refused opening
  // makes no OTHER.TXT.
  EXPECT_EQ(failureOf([] { openForWriting("\\OTHER.TXT", 1); }), 55);
  EXPECT_FALSE(host.exists("/OTHER.TXT"));
  EXPECT_EQ(failureOf([] { writeLine(1, "x"); }), 54);
  // Reading from a channel open for writing gives 62, not the 54 that writeLine and atEnd give for
  // the wrong direction.
  EXPECT_EQ(failureOf([] { readLine(2); }), 62);
  EXPECT_EQ(failureOf([] { atEnd(2); }), 54);
  EXPECT_EQ(readLine(1).view(), "line");  // channel 1 was left as it was
}

TEST_F(MemoryFilesTest, SameFileForWritingUnderAnyNameIsAlreadyOpen) {
  host.cwd = "/bbs";
  host.addFile("/bbs/display/SALUTRON.bbs", "@NUMBER@\r\n");
  openForReading("DISPLAY\\SALUTRON.bbs", 1);
  // A spelling whose prepared name equals the open one's is refused before the host is asked. Any
  // other is opened first and recognized by its device and node, and its new handle must then be
  // closed; the count of one open handle below checks that.
  for (const char* other : {"display\\salutron.bbs", "display\\.\\salutron.bbs", "\\bbs\\display\\SALUTRON.BBS",
                            "display/salutron.bbs", "x\\..\\display\\salutron.bbs"})
    EXPECT_EQ(failureOf([&] { openForWriting(Text(other), 2); }), 55) << other;
  EXPECT_EQ(failureOf([] { openForReplacing("display\\salutron.bbs", 2); }), 55);
  EXPECT_FALSE(isOpen(2));
  EXPECT_EQ(host.openHandles(), 1u);
  openForReading("display\\salutron.bbs", 2);  // reading it twice is allowed
  EXPECT_EQ(host.node("/bbs/display/SALUTRON.bbs").bytes, "@NUMBER@\r\n");
}

// One refusal of the host and the failure code that each OpenStep should make of it.
struct OpenRefusalCase {
  FileRefusal refusal;
  FailureCode reading;   // refused opening of an existing file to read it
  FailureCode writing;   // ... to write it
  FailureCode creating;  // refused making of a new file
};

TEST_F(MemoryFilesTest, RefusedOpeningsLeaveNoChannel) {
  const OpenRefusalCase cases[] = {
      {FileRefusal::noSuchDirectory, 76, 76, 76},  {FileRefusal::accessDenied, 75, 75, 75},
      {FileRefusal::isDirectory, 75, 75, 75},      {FileRefusal::sharingConflict, 70, 70, 70},
      {FileRefusal::writeProtected, 70, 70, 70},   {FileRefusal::tooManyFiles, 67, 67, 67},
      {FileRefusal::noDirectoryEntry, 53, 67, 67}, {FileRefusal::deviceIo, 57, 57, 57},
      {FileRefusal::noSuchDevice, 68, 68, 68},     {FileRefusal::other, 53, 67, 67},
      {FileRefusal::diskFull, 61, 61, 61},         {FileRefusal::serverLost, 57, 57, 57},
      {FileRefusal::noSuchFile, 53, 67, 53},  // writing: a vanished file is made anew
  };
  host.addFile("/OLD.TXT", "old");
  for (const OpenRefusalCase& c : cases) {
    host.openRefusals = {{"/OLD.TXT", c.refusal}};
    // The old file's making is refused too, because an opening for writing that meets noSuchFile
    // goes on to make the file.
    host.createRefusals = {{"/NEW.TXT", c.refusal}, {"/OLD.TXT", c.refusal}};
    EXPECT_EQ(failureOf([] { openForReading("\\OLD.TXT", 1); }), c.reading);
    // With noSuchFile the first opening counts as a missing file, and the attempt to make it is
    // refused in turn. That second refusal is mapped with OpenStep::creating, hence 53.
    EXPECT_EQ(failureOf([] { openForWriting("\\OLD.TXT", 1); }), c.refusal == FileRefusal::noSuchFile ? 53 : c.writing);
    EXPECT_EQ(failureOf([] { openForWriting("\\NEW.TXT", 1); }), c.creating);
    EXPECT_EQ(failureOf([] { openForReplacing("\\NEW.TXT", 1); }), c.creating);
    EXPECT_FALSE(isOpen(1));
    EXPECT_EQ(host.openHandles(), 0u);
  }
  EXPECT_EQ(host.node("/OLD.TXT").bytes, "old");
}

// Only a missing last part is an absent file: reading gives 53. A missing directory before it
// gives 76 for all three purposes, and a drive other than C: gives 68.
TEST_F(MemoryFilesTest, MissingFileAndDirectory) {
  EXPECT_EQ(failureOf([] { openForReading("\\MISSING.TXT", 1); }), 53);
  EXPECT_EQ(failureOf([] { openForReading("\\NOWHERE\\X.TXT", 1); }), 76);
  EXPECT_EQ(failureOf([] { openForWriting("\\NOWHERE\\X.TXT", 2); }), 76);
  EXPECT_EQ(failureOf([] { openForReplacing("\\NOWHERE\\X.TXT", 2); }), 76);
  EXPECT_EQ(failureOf([] { openForWriting("D:\\X.TXT", 2); }), 68);
  EXPECT_TRUE(channelTable().empty());
}

TEST_F(MemoryFilesTest, NamedDevicesInTheWrongDirectionOrMissing) {
  struct DeviceCase {
    const char* name;
    FailureCode reading;
    FailureCode writing;
  };
  // A 0 means that the opening succeeds. Both channels are closed after each row so that the next
  // one finds 1 and 2 free.
  const DeviceCase cases[] = {{"KYBD:", 0, 54},  {"SCRN:", 54, 0}, {"cons:", 54, 0}, {"COM1:9600,N,8,1", 68, 68},
                              {"LPT1:", 68, 68}, {"PIPE:", 68, 68}};
  for (const DeviceCase& c : cases) {
    EXPECT_EQ(failureOf([&] { openForReading(c.name, 1); }), c.reading) << c.name;
    EXPECT_EQ(failureOf([&] { openForWriting(c.name, 2); }), c.writing) << c.name;
    EXPECT_EQ(isOpen(1), c.reading == 0) << c.name;
    EXPECT_EQ(isOpen(2), c.writing == 0) << c.name;
    closeAllChannels();
  }
  // The name is 5 + 130 = 135 bytes long. A device word does not excuse a name from the length
  // limit.
  EXPECT_EQ(failureOf([] { openForWriting(Text("SCRN:" + std::string(130, 'x')), 2); }), 64);
}

// A named device goes from openChannel straight to addChannel, past refuseIfAlreadyOpen, so one
// device can serve two channels at once.
TEST_F(MemoryFilesTest, NamedDeviceIsNotComparedWithOpenNames) {
  openForWriting("SCRN:", 1);
  EXPECT_EQ(failureOf([] { openForWriting("scrn:", 2); }), 0);
}

}  // namespace
}  // namespace salutron::testing
