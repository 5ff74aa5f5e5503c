// The console's operations on fake devices: the display model, redirected
// output and askText in every combination of redirected handles.
#include "console/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "testing/console/fake_console.h"
#include "failure/failure.h"
#include "testing/failure/failure_testing.h"

namespace salutron {
namespace {

using testing::FakeConsole;

// These name the first two arguments of FakeConsole: standard input, then standard output.
const bool kConsole = true;
const bool kRedirected = false;
// The end of a terminal's keys: its line was lost.
const FailureCode kHungUp = 57;

// The failure asking `question` raises; 0 when an answer comes.
FailureCode failureOfAsking(const Text& question) {
  return testing::failureOf([&] { askText(question); });
}

void printLine(const std::string& bytes) { salutron::printLine(Text(bytes)); }
void printLine(const char* bytes) { salutron::printLine(Text(bytes)); }

// --- printLine and the display -------------------------------------------

TEST(PrintLineTest, EightyCharactersFillOneRowWithoutAnEmptyRow) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // The 80th character leaves the cursor at column 81 of row 1, so the line end moves to row 2 and
  // the next text follows there directly.
  printLine(std::string(80, 'a'));
  printLine("next");
  EXPECT_EQ(fake.display.row(1), std::string(80, 'a'));
  EXPECT_EQ(fake.display.row(2), "next");
  EXPECT_EQ(fake.console.state.cursorRow, 3);
  EXPECT_EQ(fake.console.state.cursorColumn, 1);
}

// printLine's rule on 80 columns: the room is 80 - column + 1, and a longer text gets a line end
// first unless it starts at column 1.
struct RoomCase {
  int column;          // where the text starts to be printed
  std::size_t length;  // of the text
  bool lineEndFirst;
};

const RoomCase kRoomCases[] = {
    {60, 30, true},                    // 21 cells left: the text goes to the next row
    {60, 21, false},                   // exactly the room left
    {60, 22, true},  {1, 100, false},  // at column 1 a long text just continues on the next row
    {81, 1, true},                     // past the last column
};

TEST(PrintLineTest, RoomRuleOnTheDisplay) {
  for (const auto& c : kRoomCases) {
    SCOPED_TRACE(::testing::PrintToString(c.column) + "/" + ::testing::PrintToString(c.length));
    FakeConsole fake(kConsole, kConsole);
    clearScreen();
    std::string before(static_cast<std::size_t>(c.column - 1), '-');
    // The screen device has no room check and adds no line end, so column - 1 dashes leave the
    // cursor exactly at the case's column.
    printOnScreenDevice(before);
    printLine(std::string(c.length, 'T'));
    // Without a line end first, row 1 shows at most 81 - column characters of the text: for column
    // 1 and length 100, the first 80.
    std::string firstRow = c.lineEndFirst ? before : before + std::string(c.length, 'T').substr(0, 81 - c.column);
    EXPECT_EQ(fake.display.row(1), firstRow);
    if (c.lineEndFirst) {
      EXPECT_EQ(fake.display.row(2), std::string(c.length, 'T'));
    }
  }
}

TEST(PrintLineTest, RoomRuleOnRedirectedOutputMeasuresTheDisplayWidth) {
  for (const auto& c : kRoomCases) {
    SCOPED_TRACE(::testing::PrintToString(c.column) + "/" + ::testing::PrintToString(c.length));
    FakeConsole fake(kConsole, kRedirected);
    std::string before(static_cast<std::size_t>(c.column - 1), '-');
    // Redirected output keeps its own column, 1 plus the characters since its last line end, so 59
    // dashes put it at 60.
    printOnScreenDevice(before);
    printLine(std::string(c.length, 'T'));
    // Redirected output is never broken inside a text.
    EXPECT_EQ(fake.output.out, before + (c.lineEndFirst ? "\r\n" : "") + std::string(c.length, 'T') + "\r\n");
  }
}

TEST(PrintLineTest, NarrowDisplayNarrowsTheRoomOfRedirectedOutput) {
  FakeConsole fake(kConsole, kRedirected, true, 40, 25);
  printOnScreenDevice(std::string(30, '-'));
  printLine(std::string(11, 'T'));  // 10 cells left on a 40-column display
  // 45 is more than the width of 40, but at column 1 no line end comes first and the text stays in
  // one piece.
  printLine(std::string(45, 'U'));
  EXPECT_EQ(fake.output.out,
            std::string(30, '-') + "\r\n" + std::string(11, 'T') + "\r\n" + std::string(45, 'U') + "\r\n");
}

TEST(PrintLineTest, EmptyTextIsAnEmptyLine) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  printLine("a");
  // A length of 0 never exceeds the room, so the line end is all that is printed.
  printLine("");
  printLine("b");
  EXPECT_EQ(fake.display.row(1), "a");
  EXPECT_EQ(fake.display.row(2), "");
  EXPECT_EQ(fake.display.row(3), "b");
}

TEST(PrintLineTest, TextAreaScrollsAndTheBottomRowStays) {
  FakeConsole fake(kConsole, kConsole, true, 80, 5);
  fake.display.fill('#');
  for (int line = 1; line <= 6; ++line) printLine("line " + std::to_string(line));
  // Rows 1 to 4 are the text area; the bottom row keeps what it had.
  EXPECT_EQ(fake.display.row(1), "line 4" + std::string(74, '#'));
  EXPECT_EQ(fake.display.row(2), "line 5");
  EXPECT_EQ(fake.display.row(3), "line 6");
  EXPECT_EQ(fake.display.row(4), "");
  EXPECT_EQ(fake.display.row(5), std::string(80, '#'));
  EXPECT_EQ(fake.console.state.cursorRow, 4);
}

TEST(ClearScreenTest, ClearsTheDisplayAndWritesNothingToRedirectedOutput) {
  FakeConsole fake(kConsole, kRedirected);
  fake.display.fill('#');
  printOnScreenDevice("abc");
  clearScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(fake.display.row(row), "");
  EXPECT_EQ(fake.display.cursorRow(), 1);
  EXPECT_EQ(fake.display.cursorColumn(), 1);
  EXPECT_EQ(fake.output.out, "abc");
  // From column 4 the room is 77, so 78 characters get a line end first. Had clearScreen set the
  // output column back to 1, they would follow "abc" directly.
  printLine(std::string(78, 'x'));  // the output column is still 4
  EXPECT_EQ(fake.output.out, "abc\r\n" + std::string(78, 'x') + "\r\n");
}

TEST(RedirectedOutputTest, EveryByteIsAWriteOfItsOwnAndTheBellIsDirect) {
  FakeConsole fake(kRedirected, kRedirected, false);
  soundBell();
  // With the bell counted as a character the room would be 79, and a line end would come before
  // the 80 characters.
  printLine(std::string(80, 'x'));  // the bell took no column
  EXPECT_EQ(fake.output.out, "\a" + std::string(80, 'x') + "\r\n");
  // One write for the bell, 80 for the text, and one each for CR and LF.
  EXPECT_EQ(fake.output.writes, 83);
}

TEST(ScreenDeviceTest, CarriageReturnEndsTheLineAndControlBytesShowAsStandIns) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // Only the escape byte is replaced; the rest of its sequence shows as ordinary characters. The
  // two carriage returns end two lines, which puts the cursor on row 3.
  printOnScreenDevice("one\rtw\x1b[0mo\r");
  EXPECT_EQ(fake.display.row(1), "one");
  EXPECT_EQ(fake.display.row(2), "tw?[0mo");
  EXPECT_EQ(fake.console.state.cursorRow, 3);
}

// --- askText ---------------------------------------------------------------

TEST(AskTextTest, BothRedirectedShowsNothingWhileTypingAndWritesTheAnswerAtEnter) {
  FakeConsole fake(kRedirected, kRedirected);
  clearScreen();
  // The literal is split because "\x08c" would be read as one hex escape. The backspace removes
  // the b, so the answer is "ac".
  fake.keys.feed(
      "ab\x08"
      "c\r");
  EXPECT_EQ(askText("Name: ").view(), "ac");
  EXPECT_EQ(fake.output.out, "Name: ? ac\r\n");
  // readAnswer echoes on a display only when at least one of the two handles is the console.
  EXPECT_EQ(fake.display.row(1), "");
}

TEST(AskTextTest, KeyboardWithRedirectedOutputEchoesOnTheDisplayOnly) {
  FakeConsole fake(kConsole, kRedirected);
  clearScreen();
  fake.keys.feed(
      "ab\x08"
      "c\r");
  EXPECT_EQ(askText("Name: ").view(), "ac");
  EXPECT_EQ(fake.output.out, "Name: ? ac\r\n");
  // The question went to standard output, so the echo alone is on the display, from column 1.
  EXPECT_EQ(fake.display.row(1), "ac");
  // The typed answer keeps its own row on the display.
  EXPECT_EQ(fake.console.state.cursorRow, 2);
  // RawKeys in readAnswer begins and ends raw mode once for each answer read.
  EXPECT_EQ(fake.keys.begun, 1);
  EXPECT_EQ(fake.keys.ended, 1);
}

TEST(AskTextTest, ConsoleOutputShowsQuestionAndAnswerOnTheDisplay) {
  // With output on the console it makes no difference where the keys come from: the echo and the
  // line end go to the display, and nothing is written as redirected output.
  for (bool stdinIsConsole : {kConsole, kRedirected}) {
    FakeConsole fake(stdinIsConsole, kConsole);
    clearScreen();
    fake.keys.feed(
        "ab\x08"
        "c\r");
    EXPECT_EQ(askText("Name: ").view(), "ac");
    printLine("after");
    EXPECT_EQ(fake.output.out, "");
    EXPECT_EQ(fake.display.row(1), "Name: ? ac");
    EXPECT_EQ(fake.display.row(2), "after");
  }
}

TEST(AskTextTest, RefusedAnswerIsFollowedByTheRedoSequence) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // The bare comma and the text after a closing quote are both refused. The blanks around 42 are
  // no part of the value, though the leading one is echoed.
  fake.keys.feed("a,b\r\"x\" y\r 42 \r");
  EXPECT_EQ(askText("N").view(), "42");
  EXPECT_EQ(fake.display.row(1), "N? a,b");
  EXPECT_EQ(fake.display.row(2), "");
  EXPECT_EQ(fake.display.row(3), "Redo from start");
  EXPECT_EQ(fake.display.row(4), "N? \"x\" y");
  // Each refused answer takes three rows, its own, an empty one and the message, so the prompts
  // stand on rows 1, 4 and 7.
  EXPECT_EQ(fake.display.row(7), "N?  42");
  EXPECT_EQ(fake.console.state.cursorRow, 8);
}

TEST(AskTextTest, RefusedAnswerRedirected) {
  FakeConsole fake(kRedirected, kRedirected, false);
  fake.keys.feed("1,000\r7\r");
  EXPECT_EQ(askText("N").view(), "7");
  // The first CR LF ends the answer's row; the second is the empty line that askText prints before
  // the message.
  EXPECT_EQ(fake.output.out, "N? 1,000\r\n\r\nRedo from start\r\nN? 7\r\n");
}

TEST(AskTextTest, TheAnswerTrapAsksAgainWhenTheValueFindsNoRoom) {
  FakeConsole fake(kRedirected, kRedirected, false);
  // The question is made before the small store is installed, because a Text made afterwards has
  // to find room in it. The 20 characters of the first answer do not fit; the 2 of the second do.
  Text question("N");
  ScopedTextStore store(10);
  fake.keys.feed(std::string(20, 'x') + "\rok\r");
  // askText prints the failure's message without a line end and then goes on into the redo
  // sequence, whose first line end closes it. That is why no empty line stands between the two
  // messages.
  EXPECT_EQ(askText(question).view(), "ok");
  EXPECT_EQ(fake.output.out,
            "N? " + std::string(20, 'x') + "\r\n\r\nOut of string space\r\nRedo from start\r\nN? ok\r\n");
}

TEST(AskTextTest, CharacterPastTheLimitRingsTheBellAndIsDropped) {
  FakeConsole fake(kRedirected, kRedirected, false);
  // An answer holds 255 characters, so the last x and the y are each refused, giving two bells.
  fake.keys.feed(std::string(256, 'x') + "y\r");
  EXPECT_EQ(askText("N").view(), std::string(255, 'x'));
  // The bell goes out at once, before the answer is written at Enter.
  EXPECT_EQ(fake.output.out, "N? \a\a" + std::string(255, 'x') + "\r\n");
}

TEST(AskTextTest, BreakMovesToTheEndDiscardsTypeAheadAndLeavesRawMode) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // Two left arrows put the cursor on the b, and the break comes with "zz" still unread.
  fake.keys.feed("abc\x1b[D\x1b[D\x03zz");
  EXPECT_EQ(failureOfAsking("N"), kBreakCode);
  // The two are the "zz" that readAnswer discards before it raises the break, so they cannot reach
  // a later read.
  EXPECT_EQ(fake.keys.discarded, 2);
  // The failure leaves readAnswer by exception, and the destructor of RawKeys ends raw mode on the
  // way out.
  EXPECT_EQ(fake.keys.ended, fake.keys.begun);
  EXPECT_EQ(fake.display.row(1), "N? abc");
  // Column 7 is just past "N? abc": the echo is drawn before the outcome is acted on, so the move
  // to the end shows although the run breaks.
  EXPECT_EQ(fake.display.cursorColumn(), 7);
  EXPECT_EQ(fake.output.out, "");
}

TEST(AskTextTest, EndOfInputBeforeEnterFailsWith62) {
  FakeConsole fake(kRedirected, kConsole);
  clearScreen();
  // \x01 takes the cursor to the start of the answer; the end of the input takes it back to the
  // end, just past the five characters of "N? ab".
  fake.keys.feed("ab\x01");
  EXPECT_EQ(failureOfAsking("N"), 62);
  EXPECT_EQ(fake.display.row(1), "N? ab");
  EXPECT_EQ(fake.display.cursorColumn(), 6);
}

// A terminal's keys end only when its line is lost: a hang-up, told as one
// (57), never as answers that lacked their line ends.
TEST(AskTextTest, TerminalThatHangsUpIsToldAsAHangUp) {
  for (bool stdoutIsConsole : {kConsole, kRedirected}) {
    FakeConsole fake(kConsole, stdoutIsConsole);
    clearScreen();
    fake.keys.feed("ab");
    // Caught here because failureOfAsking gives the code alone, and the detail is checked as well.
    try {
      askText("N");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, kHungUp);
      EXPECT_EQ(failure.detail, "standard input: the terminal hung up before the answer was ended");
    }
  }
}

TEST(AskTextTest, EchoWrapsOntoTheNextRowAndFollowsTheCursor) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  Text question(std::string(76, 'q'));  // with "? " the answer starts at column 79
  // Columns 79 and 80 take "ab" and the other three go to row 2, which leaves the cursor at column
  // 4.
  fake.keys.feed("abcde\x01");
  EXPECT_EQ(failureOfAsking(question), kHungUp);
  EXPECT_EQ(fake.display.row(1), std::string(76, 'q') + "? ab");
  EXPECT_EQ(fake.display.row(2), "cde");
  EXPECT_EQ(fake.display.cursorRow(), 2);  // end of input moved it to the end
  EXPECT_EQ(fake.display.cursorColumn(), 4);

  FakeConsole again(kConsole, kConsole);
  clearScreen();
  // Enter is pressed with the cursor back on row 1. readAnswer moves it to the answer's end before
  // the row is ended; otherwise "next" would be printed on row 2, over "cde".
  again.keys.feed("abcde\x01\r");
  askText(question);
  printLine("next");
  EXPECT_EQ(again.display.row(3), "next");  // output goes on below the answer
}

TEST(AskTextTest, EchoRedrawsAfterDeletingAndInserting) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // Home and Delete leave "bcd", and the right arrow steps past the b. Insert then makes XY push
  // "cd" along; without it they would overwrite those two characters.
  fake.keys.feed("abcd\x01\x1b[3~\x1b[C\x1b[2~XY\x1b[F");
  EXPECT_EQ(failureOfAsking("N"), kHungUp);
  EXPECT_EQ(fake.display.row(1), "N? bXYcd");
}

TEST(AskTextTest, AnswerThatFillsTheRowLeavesNoEmptyRow) {
  FakeConsole fake(kConsole, kConsole);
  clearScreen();
  // "N? " and 77 characters are exactly 80 cells, so the cursor waits at column 81 and the line
  // end leads to row 2, not row 3.
  fake.keys.feed(std::string(77, 'a') + "\r");
  askText("N");
  printLine("next");
  EXPECT_EQ(fake.display.row(1), "N? " + std::string(77, 'a'));
  EXPECT_EQ(fake.display.row(2), "next");
}

TEST(AskTextTest, EchoOnTheLastRowScrollsTheTextAreaOnly) {
  FakeConsole fake(kConsole, kConsole, true, 20, 4);
  clearScreen();
  printLine("one");
  printLine("two");
  // With "Q? " in front there are 28 cells to show: 17 of the z fit on row 3 and the other 8 need
  // a new row.
  fake.keys.feed(std::string(25, 'z') + "\r");
  askText("Q");  // starts on row 3, the last row of the text area
  // One row went up while typing, one more at the line end after Enter.
  EXPECT_EQ(fake.display.row(1), "Q? " + std::string(17, 'z'));
  EXPECT_EQ(fake.display.row(2), std::string(8, 'z'));
  EXPECT_EQ(fake.display.row(3), "");
  EXPECT_EQ(fake.display.scrolls, 2);
  EXPECT_EQ(fake.console.state.cursorRow, 3);
}

TEST(AskTextTest, TallAnswerKeepsEveryCursorRowOnTheDisplay) {
  // FakeDisplay fails the test on any move off the display.
  FakeConsole fake(kConsole, kConsole, true, 20, 10);
  // "Q? " and 200 characters need 203 cells, eleven rows of 20, while the text area has nine. The
  // start and the end of the answer cannot both be on the display, so going back to the start aims
  // at a row that has scrolled away.
  std::string answer(200, 'a');
  fake.keys.feed(answer + "\x01%\x05\x01\r");
  EXPECT_EQ(askText(Text("Q")).view(), "%" + answer.substr(1));
  // Eleven rows in an area of nine need at least two scrolls.
  EXPECT_GE(fake.display.scrolls, 2);
}

TEST(AskTextTest, ResizeRedrawsTheQuestionAndAnswerAtTheNewWidth) {
  FakeConsole fake(kConsole, kConsole);
  std::string answer(70, '7');
  fake.keys.feed(answer);
  fake.display.resize(40, 10);
  // The change is queued behind the digits, so readAnswer meets it with all 70 typed and has to
  // redraw them with the question.
  fake.keys.change();
  fake.keys.feed("\x01#\r");
  EXPECT_EQ(askText(Text("Enter")).view(), "#" + answer.substr(1));
  // The line is 77 characters, one row at width 80 but 40 and 37 at width 40. The '#' typed after
  // the redraw overwrites the first digit, so it also shows that the cursor is placed by the new
  // layout.
  std::string line = "Enter? #" + answer.substr(1);
  EXPECT_EQ(fake.display.row(1), line.substr(0, 40));
  EXPECT_EQ(fake.display.row(2), line.substr(40));
  EXPECT_EQ(fake.console.state.columns, 40);
  EXPECT_EQ(fake.console.state.rows, 10);
  EXPECT_EQ(fake.console.state.cursorRow, 3);
}

TEST(AskTextTest, Utf8AnswerTakesOneCellPerCharacter) {
  // The widths come from the locale's wcwidth.
  std::string found = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  FakeConsole fake(kConsole, kConsole);
  // A value set in the state spares utf8Of from asking the devices; the fake display is told
  // separately.
  fake.console.state.utf8 = true;
  fake.display.utf8 = true;
  // Six bytes form three characters, of 3, 2 and 1 bytes. Editing by bytes could stop the cursor
  // inside one of them.
  fake.keys.feed("\xe6\x97\xa5\xc3\xa9x\x02\x02");
  fake.keys.feed("\r");
  EXPECT_EQ(askText(Text("Q")).view(), "\xe6\x97\xa5\xc3\xa9x");
  EXPECT_EQ(fake.display.row(1), "Q? \xe6\x97\xa5\xc3\xa9x");
  // The locale belongs to the whole process, so the one found is put back for the tests that
  // follow.
  setlocale(LC_CTYPE, found.c_str());
}

TEST(WaitForKeyTest, ShowsTheTextAndTakesOneKeyInRawMode) {
  FakeConsole fake(kConsole, kConsole);
  fake.keys.feed("zz");  // typed before the text shows: discarded
  // The pause parts the keys already waiting when waitForKey first discards type-ahead from the
  // key pressed after that.
  fake.keys.pause();
  fake.keys.feed("\x1b[A");
  waitForKey();
  EXPECT_EQ(fake.output.out, "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(fake.keys.begun, 1);
  EXPECT_EQ(fake.keys.ended, 1);
  // Two are the "zz"; the other two are the "[A" left after readByte took the escape byte. Left
  // unread, they would pass for further keys.
  EXPECT_EQ(fake.keys.discarded, 4);  // and the rest of the arrow key
}

TEST(WaitForKeyTest, OutOfTheForegroundNeitherShowsNorWaits) {
  FakeConsole fake(kConsole, kConsole);
  // waitForKey asks this before it writes or touches the keys, so the z stays unread and raw mode
  // is not begun.
  fake.keys.foreground = false;
  fake.keys.feed("z");
  waitForKey();
  EXPECT_EQ(fake.output.out, "");
  EXPECT_EQ(fake.keys.begun, 0);
  EXPECT_EQ(fake.keys.discarded, 0);
}

}  // namespace
}  // namespace salutron
