// salutron in a real terminal: a pseudo-terminal drives the binary and a
// terminal emulator reads the screen back (tests/terminal_run.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <tuple>

#include "testing/e2e/terminal_run.h"

namespace salutron::testing {
namespace {

// The time and path questions, from the time question's row on, answered
// "08:00" and "X", each as soon as it shows: the keys stay raw between two
// answers.
void answerTimeAndPath(TerminalRun& run, int timeRow) {
  for (auto [row, question, answer] : {std::tuple{timeRow, kAskTime, "08:00\r"}, {timeRow + 1, kAskPath, "X\r"}}) {
    ASSERT_TRUE(run.waitForQuestion(row, question)) << run.row(row);
    run.type(answer);
  }
}

// The key wait after a failure lets go of the keys typed in its first
// moments (the set-up's keys are raw all the while, so nothing tells when
// it reads): the key pressed again while the run goes on, each time after
// long enough for the one before to end it, so that none comes after the end.
ExitStatus pressUntilTheRunEnds(TerminalRun& run, const std::string& key) {
  constexpr int kEachMillis = 500;
  for (int tries = 0; tries < 2 * kTimeoutMillis / kEachMillis && run.running(); ++tries) {
    run.type(key);
    run.waitUntil([&] { return !run.running(); }, kEachMillis);
  }
  return run.exitStatus();
}

TEST(TerminalTest, ClearsTheScreenAndShowsTheBannerOnRowOne) {
  ScratchDirectory dir;
  TerminalRun run({}, dir.path(), "old prompt $ salutron\r\n\r\nmore old text\r\n");
  EXPECT_EQ(run.exitStatus(), 2);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(2), "! PARAMETER ERROR !");
  EXPECT_EQ(run.row(3), "");
  EXPECT_EQ(run.row(4), "SALUTRON [output.bbs] [output.ans]");
  for (int row = 5; row <= kRows; ++row) EXPECT_EQ(run.row(row), "") << row;
  EXPECT_EQ(run.cursor().row, 4);  // row 5, counted from 0
  EXPECT_EQ(run.cursor().col, 0);
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// A job started in the background that fails: no clearing, no scroll
// region, no raw mode and no key wait; its lines go out as plain text.
TEST(TerminalTest, BackgroundRunLeavesTheScreenAlone) {
  ScratchDirectory dir;  // no configuration file: failure 53
  TerminalRun run({"a.bbs", "b.ans"}, dir.path(), "$ salutron a.bbs b.ans &\r\n", "", "", Job::background);
  EXPECT_EQ(run.exitStatus(), 53);
  EXPECT_EQ(run.row(1), "$ salutron a.bbs b.ans &");
  EXPECT_EQ(run.row(2), kBannerText);
  EXPECT_EQ(run.row(4).substr(0, 41), "File not found in module SALUTRON at addr");
  for (int row = 5; row <= kRows; ++row) EXPECT_EQ(run.row(row), "") << row;
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

TEST(TerminalTest, AnswersTypedWithEditingKeys) {
  ScratchDirectory dir;
  TerminalRun run({"/init"}, dir.path());
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == "Enter the STARTING Number: ?"; }));
  ASSERT_TRUE(run.waitForKeys());
  // "4", "x", Backspace, "2", Home, Insert, "1": 142.
  run.type(
      "4x\x7f"
      "2\x1b[H\x1b[2~1");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "142"; })) << run.row(2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1);  // after the inserted "1"
  run.type("\r");

  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  // "0930", two left, Insert, ":", End, Tab then Backspace over the blanks.
  run.type("0930\x1b[D\x1b[D\x1b[2~:\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "09:30"; })) << run.row(3);
  run.type("\r");

  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  // A wrong path erased with Ctrl-U, then one corrected by word moves and Delete.
  run.type(
      "C:\\WRONG\x15"
      "C:\\BBS XDISPLAY\x1b[1;5D\x1b[3~\x1b[1;5D\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == kAskPath + "C:\\BBS DISPLAY"; })) << run.row(4);
  run.type("\r");

  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(5), "");
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "142\r\n09:30\r\nC:\\BBS DISPLAY\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// A sysop who types (or pastes) all three answers at once, each with its
// Enter, before the first question shows: the terminal's output is held, so
// that nothing is drawn while they are typed. The keys are raw before the
// run draws anything and stay raw to the last answer, so each answer gets
// its own keys as typed, and the terminal echoes none of them.
TEST(TerminalTest, AnswersTypedBeforeTheFirstQuestionShowsAreEachAnswered) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C", "xterm", false, false, true);
  EXPECT_TRUE(run.waitForKeys()) << "the keys are not raw before the screen is drawn";
  run.type("12\r08:00\rX\r");
  run.releaseOutput();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "12\r\n08:00\r\nX\\\r\n");
  std::vector<std::string> screen(kRows, "");
  screen[0] = kBannerText;
  screen[1] = kAskNumber + "12";
  screen[2] = kAskTime + "08:00";
  screen[3] = kAskPath + "X";
  screen.push_back("4,0");
  EXPECT_EQ(run.rowsAndCursor(), screen);
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// The Linux console's F1 to F5 type nothing; the application keypad's
// digits and Enter answer.
TEST(TerminalTest, LinuxConsoleAndKeypadKeys) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  run.type("\x1b[[A\x1bOq\x1b[[E\x1bOp\x1bOy\x1bOM");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime)) << run.row(2);
  EXPECT_EQ(run.row(2), kAskNumber + "109");
  ASSERT_TRUE(run.waitForKeys());
  run.type("\x1bOp\x1bOx:\x1bOp\x1bOp\x1bOM");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("D\x1bOM");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "109\r\n08:00\r\nD\\\r\n");
}

TEST(TerminalTest, CtrlCShowsBreakAndWaitsForAKey) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  run.type("42\r");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  run.type("12:3\x1b[D\x1b[D");  // the cursor inside the answer: the break moves it to the end
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "12:3"; }));
  run.type("\x03");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == "Hit any key to return to system"; })) << run.row(4);
  EXPECT_EQ(run.row(3), kAskTime + "12:3*Break*");
  // It waits for the key.
  ASSERT_TRUE(run.waitForKeys());
  run.waitUntil([] { return false; }, 300);
  EXPECT_TRUE(run.running());
  EXPECT_EQ(pressUntilTheRunEnds(run, "q"), 130);
  EXPECT_EQ(run.row(4), "Hit any key to return to system");
  EXPECT_EQ(run.row(5), "");
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// Ctrl-C while a call or a set-up waits for the board's lock ends it at
// once with 130, the terminal handed back and the shell's prompt on a
// fresh line: nothing counted, nothing written.
TEST(TerminalTest, CtrlCEndsAWaitForTheLock) {
  for (bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "/INIT" : "a call");
    ScratchDirectory dir;
    dir.write("SALUTRON.CFG", "4\r\n00:00\r\nD\\\r\n");
    mkdir(dir.file("D").c_str(), 0755);
    dir.write("D/SALUTRON.bbs", "@NUMBER@\r\n");
    dir.write("D/SALUTRON.ans", "\r\n");
    const std::string old = dir.read("SALUTRON.CFG");
    // Another call's lock, held by this process.
    int held = open(dir.file("SALUTRON.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);
    TerminalRun run(setUp ? std::vector<std::string>{"/INIT"} : std::vector<std::string>{"A.BBS", "A.ANS"}, dir.path());
    int lastRow = 1;
    if (setUp) {
      ASSERT_TRUE(run.waitForKeys());
      run.type("9\r");
      answerTimeAndPath(run, 3);
      lastRow = 4;
    }
    ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == kBannerText; })) << run.row(1);
    // Well into the wait.
    run.waitUntil([] { return false; }, 500);
    ASSERT_TRUE(run.running());
    auto pressed = std::chrono::steady_clock::now();
    run.type("\x03");
    EXPECT_EQ(run.exitStatus(), 130);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
    EXPECT_EQ(run.cursor().row, lastRow + 1);
    EXPECT_EQ(run.cursor().col, 0);
    EXPECT_TRUE(run.modesAsBefore());
    EXPECT_TRUE(run.scrollRegionHandedBack());
    EXPECT_EQ(dir.read("SALUTRON.CFG"), old);
    EXPECT_FALSE(dir.exists("A.BBS"));
    close(held);
  }
}

TEST(TerminalTest, BreakBehindAnAnswerThatFillsItsRowStartsTheNextRow) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  std::string answer(kColumns - kAskNumber.size(), '9');
  run.type(answer + "\x1b[D");  // the cursor back inside, then to the end by the break
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + answer; }));
  run.type("\x03");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(4) == "Hit any key to return to system"; })) << run.row(3);
  EXPECT_EQ(run.row(2), kAskNumber + answer);
  EXPECT_EQ(run.row(3), "*Break*");
  EXPECT_EQ(pressUntilTheRunEnds(run, " "), 130);
}

// SIGINT, since break checking is off for the run (only the editor's 03h
// breaks), and SIGHUP when the run was started with it ignored, as nohup
// starts it: the set-up goes on and finishes as usual.
TEST(TerminalTest, SignalsTheRunIgnoresDoNothing) {
  for (auto [number, ignoredAtStart] : {std::pair{SIGINT, false}, std::pair{SIGHUP, true}}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDirectory dir;
    TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C", "xterm", ignoredAtStart);
    ASSERT_TRUE(run.waitForKeys());
    run.signal(number);
    run.waitUntil([] { return false; }, 100);
    ASSERT_TRUE(run.running());
    run.type("7\r");
    answerTimeAndPath(run, 3);
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(dir.read("SALUTRON.CFG"), "7\r\n08:00\r\nX\\\r\n");
  }
}

TEST(TerminalTest, FailureReportWaitsForAKey) {
  ScratchDirectory dir;
  TerminalRun run({"a.bbs", "b.ans"}, dir.path());  // no configuration file
  ASSERT_TRUE(run.waitUntil([&] { return run.row(5) == "Hit any key to return to system"; })) << run.row(3);
  EXPECT_EQ(run.row(2), "");
  EXPECT_EQ(run.row(3).substr(0, 41), "File not found in module SALUTRON at addr");
  EXPECT_EQ(run.row(4), "");
  ASSERT_TRUE(run.waitForKeys());
  EXPECT_TRUE(run.running());
  run.type("\r");
  EXPECT_EQ(run.exitStatus(), 53);
  EXPECT_TRUE(run.modesAsBefore());
}

// Standard error on the terminal too: its line comes once the key was
// pressed and the terminal handed back, below the run's screen, not inside it.
TEST(TerminalTest, StandardErrorLineComesBelowTheScreenAfterTheKey) {
  ScratchDirectory dir;
  TerminalRun run({"a.bbs", "b.ans"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C", "xterm", false, true);
  ASSERT_TRUE(run.waitUntil([&] { return run.row(5) == "Hit any key to return to system"; })) << run.row(3);
  ASSERT_TRUE(run.waitForKeys());
  run.waitUntil([] { return false; }, 100);
  EXPECT_EQ(run.row(6), "");
  EXPECT_EQ(run.received().find("salutron: "), std::string::npos);
  run.type("\r");
  EXPECT_EQ(run.exitStatus(), 53);
  EXPECT_EQ(run.row(5), "Hit any key to return to system");
  EXPECT_EQ(run.row(6).rfind("salutron: " + dir.path() + "/SALUTRON.CFG: No such file or directory", 0), 0u)
      << run.row(6);
  EXPECT_TRUE(run.modesAsBefore());
}

// Every signal whose default ends the process, SIGKILL aside.
TEST(TerminalTest, EndingSignalWhileAnAnswerIsTypedRestoresTheTerminal) {
  for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGRTMIN + 3}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDirectory dir;
    TerminalRun run({"/INIT"}, dir.path());
    ASSERT_TRUE(run.waitForKeys());
    run.type("12");
    ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
    run.signal(number);
    EXPECT_EQ(run.exitStatus(), 128 + number);
    // The shell's prompt goes to the start of the row below the answer.
    EXPECT_EQ(run.cursor().row, 2);
    EXPECT_EQ(run.cursor().col, 0);
    EXPECT_EQ(run.row(2), kAskNumber + "12");
    EXPECT_TRUE(run.modesAsBefore());
    EXPECT_TRUE(run.scrollRegionHandedBack());
    EXPECT_FALSE(dir.exists("SALUTRON.CFG"));
  }
}

// A screen written to the terminal opened by its path, as a device in raw
// mode: a signal hands that terminal back too.
TEST(TerminalTest, EndingSignalWhileWritingToTheTerminalAsADeviceRestoresIt) {
  ScratchDirectory dir;
  dir.write("SALUTRON.CFG", "0\r\n00:00\r\nD\\\r\n");
  mkdir(dir.file("D").c_str(), 0755);
  std::string screen;
  while (screen.size() < 400000) screen += "a line of the screen\r\n";
  dir.write("D/SALUTRON.bbs", screen);
  dir.write("D/SALUTRON.ans", "\r\n");
  TerminalRun run({"\\dev\\tty", "a.ans"}, dir.path());
  // Up to 30 s for the run to reach the device: under qemu on a loaded
  // machine it took more than the usual 5 s to get there.
  ASSERT_TRUE(run.waitUntil([&] { return !run.modesAsBefore(); }, 30000));
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
  EXPECT_TRUE(run.modesAsBefore());
}

// Standard output redirected: the questions go to the file, the typing is
// shown on the terminal, each answer on a row of its own.
TEST(TerminalTest, TypingShowsOnTheScreenWhileOutputGoesToAFile) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "old text\r\n", "", "out.txt");
  ASSERT_TRUE(run.waitForKeys());
  run.type(
      "4x\x7f"
      "2");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == "42"; })) << run.row(1);
  run.type("\r");
  ASSERT_TRUE(run.waitUntil([&] { return run.cursor().row == 1; }));
  run.type("09:30\r");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == "09:30" && run.cursor().row == 2; }));
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.row(3), "X");
  EXPECT_EQ(run.row(4), "");
  EXPECT_EQ(dir.read("out.txt"),
            std::string(kBanner) + kAskNumber + "42\r\n" + kAskTime + "09:30\r\n" + kAskPath + "X\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// Standard output redirected, the run ended by a signal while an answer is
// typed: everything printed before the wait is in the file, and no more.
TEST(TerminalTest, TermSignalLeavesTheCollectedOutputInTheFile) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "out.txt");
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == "12"; })) << run.row(1);
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
  EXPECT_EQ(dir.read("out.txt"), std::string(kBanner) + kAskNumber);
  EXPECT_TRUE(run.modesAsBefore());
}

// Standard input redirected: the dialogue on the screen, no raw mode, and a
// failure ends without the key wait.
TEST(TerminalTest, AnswersFromAFileShowOnTheScreen) {
  ScratchDirectory dir;
  dir.write("in.txt", "42\r\n09:30\r\n");
  TerminalRun run({"/INIT"}, dir.path(), "", "in.txt");
  EXPECT_EQ(run.exitStatus(), 62);
  EXPECT_EQ(run.row(1), kBannerText);
  EXPECT_EQ(run.row(2), kAskNumber + "42");
  EXPECT_EQ(run.row(3), kAskTime + "09:30");
  EXPECT_EQ(run.row(4) + " ", kAskPath);
  EXPECT_EQ(run.row(5).substr(0, 49), "Input past end of file in module SALUTRON at addr");
  EXPECT_EQ(run.row(6), "");
  EXPECT_TRUE(run.modesAsBefore());
}

}  // namespace
}  // namespace salutron::testing

namespace salutron::testing {
namespace {

// Stopped from outside and continued: the terminal goes back to line mode
// while stopped, then the answer can be finished.
TEST(TerminalTest, StopAndContinueTakesTheTerminalBack) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::foreground);
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
  run.signalForeground(SIGTSTP);
  ASSERT_TRUE(run.waitUntil([&] { return run.foregroundStopped(); }));
  EXPECT_TRUE(run.modesAsBefore());
  run.signalForeground(SIGCONT);
  ASSERT_TRUE(run.waitForKeys());
  run.type("3\r");
  answerTimeAndPath(run, 3);
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "123\r\n08:00\r\nX\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
  EXPECT_TRUE(run.scrollRegionHandedBack());
}

// Ctrl-Z typed while an answer is edited stops the run with the terminal
// handed back, the shell's words below the answer; continued, the question
// and the answer are drawn again and the answer goes on.
TEST(TerminalTest, CtrlZSuspendsAndTheAnswerGoesOnOnceContinued) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::foreground);
  ASSERT_TRUE(run.waitForKeys());
  run.type("12");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12"; }));
  run.type("\x1a");
  // What the run wrote just before it stopped can reach this side of the
  // pseudo-terminal a moment after the stop (the kernel hands the bytes
  // over from a work queue, later under load): the cursor is waited for,
  // the run stopped all the while.
  auto at = [&](int row, int col) { return run.cursor().row == row && run.cursor().col == col; };
  auto cursor = [&] { return std::to_string(run.cursor().row) + "," + std::to_string(run.cursor().col); };
  ASSERT_TRUE(run.waitUntil([&] { return run.foregroundStopped() && at(2, 0); }))
      << "stopped: " << run.foregroundStopped() << ", cursor " << cursor();
  EXPECT_TRUE(run.modesAsBefore());
  // What the shell shows meanwhile, over the row of the answer too.
  run.feed("[1]+  Stopped\r\n\x1b[2;1H\x1b[2K$ fg\r\n");
  run.signalForeground(SIGCONT);
  ASSERT_TRUE(run.waitForKeys());
  const int afterAnswer = static_cast<int>(kAskNumber.size()) + 2;
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "12" && at(1, afterAnswer); }))
      << run.row(2) << ", cursor " << cursor();
  run.type("3\r");
  answerTimeAndPath(run, 3);
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "123\r\n08:00\r\nX\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
}

// "salutron /INIT &" stops before it uses the terminal; brought to the
// foreground it clears the screen and asks its questions with the editor.
TEST(TerminalTest, SetUpStartedInTheBackgroundWorksInTheForeground) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "$ salutron /INIT &\r\n", "", "", Job::backgroundThenForeground);
  ASSERT_TRUE(run.waitForKeys());
  ASSERT_TRUE(run.waitForQuestion(2, kAskNumber)) << run.row(2);
  EXPECT_EQ(run.row(1), kBannerText);
  run.type("4\x1b[D\x1b[2~3\r");  // Left, Insert: 34
  answerTimeAndPath(run, 3);
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "34\r\n08:00\r\nX\\\r\n");
  EXPECT_TRUE(run.modesAsBefore());
}

// An escape sequence whose bytes arrive apart, as over a slow link, is still
// the key; an Esc with nothing after it for long is Esc, which erases.
TEST(TerminalTest, EscapeSequenceArrivingInPiecesIsOneKey) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  run.type("12\x1b");
  run.waitUntil([] { return false; }, 200);
  run.type("[D3\r");  // Left, then 3 over the 2
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime)) << run.row(2);
  ASSERT_TRUE(run.waitForKeys());
  run.type("99\x1b");
  run.waitUntil([] { return false; }, 800);
  run.type("08:00\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath)) << run.row(3);
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "13\r\n08:00\r\nX\\\r\n");
}

// 70 characters at 80 by 25, then 40 by 10: the question row and the answer
// are drawn again at the new width, and the editing goes on from there.
TEST(TerminalTest, ResizeRedrawsAtTheNewSize) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForKeys());
  std::string answer(70, '7');
  run.type(answer);
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == std::string(19, '7'); }));
  run.resize(10, 40);
  // The banner takes two rows at 40 columns, the question and answer three.
  std::string line = kAskNumber + answer;
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == line.substr(0, 40) && run.row(5) == line.substr(80); }))
      << run.row(3) << "|" << run.row(4) << "|" << run.row(5);
  EXPECT_EQ(run.row(4), line.substr(40, 40));
  EXPECT_EQ(run.cursor().row, 4);  // behind the last 7, row 5 counted from 0
  run.type("\x1b[H#");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == (kAskNumber + "#" + answer).substr(0, 40); })) << run.row(3);
  EXPECT_EQ(run.cursor().row, 2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1);
  run.type("\r");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(6).rfind("Enter TIME", 0) == 0; })) << run.row(6);
  EXPECT_TRUE(run.rowsStayedOnTheScreen());
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
}

// 80, then 40, then 80 columns while the second question is answered: the
// whole dialogue so far (the banner, the first question and its answer, the
// second question and what is typed of it) is drawn again in order at each
// width, and the answer goes on where it was.
TEST(TerminalTest, ResizeRedrawsTheWholeDialogue) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path());
  ASSERT_TRUE(run.waitForQuestion(2, kAskNumber));
  ASSERT_TRUE(run.waitForKeys());
  run.type("12\r");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  run.type("08:");
  const std::string number = kAskNumber + "12";
  const std::string time = kAskTime + "08:";
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == time; }));
  const std::vector<std::string> at40{kBannerText.substr(0, 40), kBannerText.substr(40), number, time.substr(0, 40),
                                      time.substr(40)};
  run.resize(kRows, 40);
  ASSERT_TRUE(run.waitUntil([&] {
    for (std::size_t i = 0; i < at40.size(); ++i)
      if (run.row(static_cast<int>(i) + 1) != at40[i]) return false;
    return run.row(6).empty();
  })) << run.row(1)
      << "|" << run.row(2) << "|" << run.row(3) << "|" << run.row(4) << "|" << run.row(5);
  EXPECT_EQ(run.cursor().row, 4);
  EXPECT_EQ(run.cursor().col, static_cast<int>(time.size()) - 40);
  run.resize(kRows, 80);
  ASSERT_TRUE(run.waitUntil([&] {
    return run.row(1) == kBannerText && run.row(2) == number && run.row(3) == time && run.row(4).empty();
  })) << run.row(1)
      << "|" << run.row(2) << "|" << run.row(3) << "|" << run.row(4);
  EXPECT_EQ(run.cursor().row, 2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(time.size()));
  run.type("00\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath)) << run.row(4);
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "12\r\n08:00\r\nX\\\r\n");
  EXPECT_TRUE(run.rowsStayedOnTheScreen());
}

// 255 characters in a 20 by 10 window, then Home: the rows around the
// cursor are shown and no cursor position leaves the screen.
TEST(TerminalTest, TallAnswerNeverLeavesTheScreen) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, 10, 20);
  ASSERT_TRUE(run.waitForKeys());
  std::string answer;
  for (int i = 0; i < 255; ++i) answer += static_cast<char>('a' + i % 26);
  run.type(answer);
  ASSERT_TRUE(run.waitUntil([&] { return run.row(9) == (kAskNumber + answer).substr(280); })) << run.row(9);
  run.type("\x1b[H%");
  std::string line = kAskNumber + "%" + answer.substr(1);
  // The line's second row, which holds the cursor, is now the top row.
  ASSERT_TRUE(run.waitUntil([&] { return run.row(1) == line.substr(20, 20); })) << run.row(1) << "|" << run.row(2);
  EXPECT_EQ(run.row(9), line.substr(180, 20));
  EXPECT_EQ(run.cursor().row, 0);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 1 - 20);
  run.type("\x1b[F");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(9) == line.substr(280); })) << run.row(9);
  EXPECT_TRUE(run.rowsStayedOnTheScreen());
  run.signal(SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
}

// Under a UTF-8 locale a character is its whole sequence: stored as typed,
// the cursor in the column behind it, editing by whole characters.
TEST(TerminalTest, Utf8AnswersAreWholeCharacters) {
  ScratchDirectory dir;
  TerminalRun run({"/INIT"}, dir.path(), "", "", "", Job::none, kRows, kColumns, "C.UTF-8");
  ASSERT_TRUE(run.waitForKeys());
  run.type("caf\xc3\xa9\x1b[D\x1b[DY");  // Left Left over "é" and "f", then Y over "f"
  ASSERT_TRUE(run.waitUntil([&] { return run.row(2) == kAskNumber + "caY\xc3\xa9"; })) << run.row(2);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskNumber.size()) + 3);
  run.type("\r");
  ASSERT_TRUE(run.waitForQuestion(3, kAskTime));
  ASSERT_TRUE(run.waitForKeys());
  run.type("\xe6\x97\xa5\xe6\x9c\xacx");
  ASSERT_TRUE(run.waitUntil([&] { return run.row(3) == kAskTime + "\xe6\x97\xa5\xe6\x9c\xacx"; })) << run.row(3);
  EXPECT_EQ(run.cursor().col, static_cast<int>(kAskTime.size()) + 5);  // two wide characters and x
  run.type("\r");
  ASSERT_TRUE(run.waitForQuestion(4, kAskPath));
  ASSERT_TRUE(run.waitForKeys());
  run.type("X\r");
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(dir.read("SALUTRON.CFG"), "caY\xc3\xa9\r\n\xe6\x97\xa5\xe6\x9c\xacx\r\nX\\\r\n");
}

}  // namespace
}  // namespace salutron::testing
