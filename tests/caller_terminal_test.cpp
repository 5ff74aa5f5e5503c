// The caller's terminal as a board gives it to the program: a pseudo-terminal
// that a redirected call must leave alone, a door whose screen must arrive as
// its bytes, a caller who hangs up, a run started under nohup, and terminals
// whose TERM cannot be drawn on. (Signals ignored at the start: terminal_test.cpp.)
#include <sys/stat.h>

#include "testing/e2e/terminal_run.h"

namespace salutron::testing {
namespace {

// A board whose counter starts the day at 0, so that the call is the 1st.
struct DoorBoard {
  ScratchDirectory dir;
  DoorBoard(const std::string& bbs, const std::string& ans) {
    dir.write("SALUTRON.CFG", "0\r\n00:00\r\nD\\\r\n");
    mkdir(dir.file("D").c_str(), 0755);
    dir.write("D/SALUTRON.bbs", bbs);
    dir.write("D/SALUTRON.ans", ans);
  }
  std::string counter() const { return dir.read("SALUTRON.CFG").substr(0, 3); }
};

// What a colour screen holds that a display would alter: escapes, CP437 box
// and shade bytes, a tab, a form feed, a bell and a row wider than 40 columns.
const std::string kArt =
    "\x1b[2J\x1b[1;33m\xc9\xcd\xcd\xbb @NUMBER@ caller\x1b[0m\r\n"
    "\ttab\x0c feed \x07 bell\r\n" +
    std::string(100, '\xb0') + "\r\n";
const std::string kArtExpanded =
    "\x1b[2J\x1b[1;33m\xc9\xcd\xcd\xbb 1st caller\x1b[0m\r\n"
    "\ttab\x0c feed \x07 bell\r\n" +
    std::string(100, '\xb0') + "\r\n";

// A logon script's call, its output redirected, with the caller's terminal as
// the controlling terminal (and as standard input, or not): nothing reaches
// that terminal and the board's screen stays as it was.
TEST(CallerTerminalTest, RedirectedCallSendsNothingToTheTerminal) {
  for (const char* input : {"/dev/null", ""}) {
    SCOPED_TRACE(input);
    DoorBoard board("plain @NUMBER@\r\n", kArt);
    TerminalRun run({"node1.bbs", "node1.ans"}, board.dir.path(), "the board's menu\r\n", input, "out.txt");
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.received(), "");
    EXPECT_EQ(run.row(1), "the board's menu");
    EXPECT_EQ(board.dir.read("out.txt"), std::string(kBanner) + "\r\n");
    EXPECT_EQ(board.dir.read("NODE1.ANS"), kArtExpanded);
    EXPECT_TRUE(run.modesAsBefore());
  }
}

// A screen that fills the terminal: its first row, with the caller's
// number, scrolls away only as far as `cat` of the same bytes would scroll it.
std::string fullScreen() {
  std::string rows = "row 1: you are the @NUMBER@ caller\r\n";
  for (int row = 2; row <= kRows - 1; ++row) rows += "row " + std::to_string(row) + "\r\n";
  return rows;
}

// The door: a call with CONS: at a terminal sends it the very bytes the same
// call sends redirected (banner, the screen byte for byte, the run's last
// empty line), whatever TERM says. The caller's screen ends as `cat` of those
// bytes would leave it, the cursor where the board's next line belongs and
// the board's own scroll region kept; the modes come back as they were.
TEST(CallerTerminalTest, DoorSendsTheTerminalWhatARedirectedCallSends) {
  // What the board showed before: a scroll region of its own, and a menu.
  const std::string before = "\x1b[2;24rthe board's menu\r\n";
  struct Case {
    const char* term;
    std::vector<std::string> args;
    std::string ans;
  };
  const Case cases[] = {
      {"xterm", {"node1.bbs", "cons:"}, kArt}, {"ansi", {"node1.bbs", "CONS:"}, fullScreen()},
      {"dumb", {"node1.bbs", "cons:"}, kArt},  {nullptr, {"node1.bbs", "cons:"}, kArt},
      {"xterm", {"cons:", "node1.ans"}, kArt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "unset") + " " + c.args[0] + " " + c.args[1]);
    DoorBoard reference(kArt, c.ans);
    RunResult redirected = runSalutron({.args = c.args, .closedInput = true, .directory = reference.dir.path()});
    ASSERT_EQ(redirected.status, 0) << redirected.err;

    DoorBoard board(kArt, c.ans);
    TerminalRun run(c.args, board.dir.path(), before, "/dev/null", "", Job::none, kRows, kColumns, "C", c.term);
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.received(), redirected.out);
    EmulatedScreen cat(before + redirected.out);
    EXPECT_EQ(run.rowsAndCursor(), cat.rowsAndCursor());
    // The board goes on below, inside its own scroll region.
    std::string menu;
    for (int line = 1; line <= 30; ++line) menu += "-- MAIN MENU " + std::to_string(line) + " --\r\n";
    run.feed(menu);
    cat.feed(menu);
    EXPECT_EQ(run.rowsAndCursor(), cat.rowsAndCursor());
    EXPECT_TRUE(run.modesAsBefore());
  }
}

// SCRN: at a terminal is the program's display: drawn, a control byte shown
// as '?', and the terminal handed back whole.
TEST(CallerTerminalTest, ScreenDeviceIsDrawnOnTheDisplay) {
  DoorBoard board("plain @NUMBER@\r\n\ttab\r\n", kArt);
  TerminalRun run({"scrn:", "node1.ans"}, board.dir.path(), "old text\r\n", "/dev/null");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(2), "plain 1st");
  EXPECT_EQ(run.row(3), "?tab");
  EXPECT_EQ(run.row(4), "");
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// A caller who hangs up while the screen is sent, under nohup (SIGHUP stays
// ignored): the first refused write ends the run with 57, and the counter
// already moved on.
TEST(CallerTerminalTest, HangUpInTheMiddleOfTheScreenEndsTheRun) {
  std::string screen;
  while (screen.size() < 4000000) screen += "a row of the colour screen @NUMBER@\r\n";
  DoorBoard board("plain\r\n", screen);
  TerminalRun run({"node1.bbs", "cons:"}, board.dir.path(), "", "/dev/null", "", Job::none, kRows, kColumns, "C",
                  "xterm", true);
  ASSERT_TRUE(run.waitForOutput("a row of"));
  run.hangUp();
  EXPECT_EQ(run.exitStatus(), 57);
  EXPECT_EQ(board.counter(), "1\r\n");
}

// A hang-up while a set-up answer is typed, under nohup: the run ends as a
// hang-up (57), not as answers that ran out, and writes no configuration.
TEST(CallerTerminalTest, HangUpDuringTheSetUpEndsItAsAHangUp) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C", "xterm", true);
  ASSERT_TRUE(run.waitForQuestion(2, kAskNumber));
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
  run.hangUp();
  EXPECT_EQ(run.exitStatus(), 57);
  EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
}

// TERM=dumb, or no TERM at all: lines as for redirected output, the typing
// echoed with characters, blanks and backspaces, and not one escape sequence.
TEST(CallerTerminalTest, DumbTerminalGetsNoEscapeSequences) {
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term ? term : "unset");
    ScratchDirectory dir;
    TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C", term);
    for (const auto& step :
         {std::pair{kAskNumber, "5x\x7f\r"}, {kAskTime, "08;00\x02\x02\x02:\r"}, {kAskPath, "X\r"}}) {
      const std::string& question = step.first;
      const char* answer = step.second;
      ASSERT_TRUE(run.waitUntil([&] { return run.received().find(question) != std::string::npos; })) << question;
      ASSERT_TRUE(run.waitForKeys());
      run.type(answer);
    }
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.received().find('\x1b'), std::string::npos) << run.received();
    // Backspace at the end; Ctrl-B thrice and ":" over ";" in the middle.
    EXPECT_NE(run.received().find(kAskNumber + "5x\b\b5 \b\r"), std::string::npos) << run.received();
    EXPECT_EQ(run.row(1), kBannerText);
    EXPECT_EQ(run.row(2), kAskNumber + "5");
    EXPECT_EQ(run.row(3), kAskTime + "08:00");
    EXPECT_EQ(dir.read("SALUTRON.CFG"), "5\r\n08:00\r\nX\\\r\n");
    EXPECT_TRUE(run.modesAsBefore());
  }
}

}  // namespace
}  // namespace salutron::testing
