// The parts of the POSIX terminal that its three files share: the terminal
// as it was found, and what the signal handler needs to hand it back.
//
// Every escape sequence this program sends to a terminal (ECMA-48 unless
// marked DEC private; ESC is 1Bh):
//
//   ESC [ row ; col H     CUP      cursor to row, column
//   ESC [ 2 J             ED       erase the whole display
//   ESC [ 2 K             EL       erase the cursor's row
//   ESC [ 1 ; last r      DECSTBM  scroll region rows 1..last (the text area)
//   ESC [ r               DECSTBM  scroll region back to the whole display
//   ESC 7  /  ESC 8       DECSC / DECRC  save and restore the cursor around
//                         the reset of the scroll region, which homes it,
//                         and around setting it again after a stop
//   ESC [ ? 25 h          DECTCEM  cursor visible, when the run ends
//   LF (0Ah)              on the last row of the text area: scroll it up
//   CR LF                 after a signal that ends the run, or one that stops
//                         it while an answer is typed: a fresh line for the
//                         shell's words
//
// Nothing else: cells get the bytes the console hands over (it never hands
// over a control byte), and redirected standard output never gets any of the
// above. Keys are decoded in console/keys.cpp; these files only deliver their
// bytes.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string_view>

#include "platform/terminal.h"

namespace salutron::posix {

inline constexpr char kCursorTo[] = "\x1b[%d;%dH";
inline constexpr char kEraseDisplay[] = "\x1b[2J";
inline constexpr char kEraseRow[] = "\x1b[2K";
inline constexpr char kTextArea[] = "\x1b[1;%dr";
inline constexpr char kRestoreScreen[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[?25h";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kFreshLine[] = "\r\n";
inline constexpr char kSaveCursor[] =
    "\x1b"
    "7";
inline constexpr char kRestoreCursor[] =
    "\x1b"
    "8";

// Written before the signal handlers are installed, or sig_atomic_t flags,
// so that the handler may read them.
extern volatile std::sig_atomic_t displayFd;  // -1: no display
extern volatile std::sig_atomic_t textAreaSet;
extern volatile std::sig_atomic_t rawModeOn;
extern volatile std::sig_atomic_t rawModeWanted;  // beginKeys not yet ended: keys are read raw
extern volatile std::sig_atomic_t textAreaRow;    // the text area's last row; 0: none
extern int changedFd;                             // readable once the display changed
extern struct termios foundModes;                 // standard input's, saved by raw mode

// Async-signal-safe. Returns 0, or the errno of the write that was refused.
int writeAll(int fd, const char* bytes, std::size_t size);
// The same to standard output: after its first refused write nothing more is
// tried, and standardOutputError() tells that write's errno.
void writeStandardOutput(const char* bytes, std::size_t size);
int standardOutputError();
// False when `fd` is this process's controlling terminal and another process
// group is in its foreground. Asking raises no SIGTTOU.
bool inForegroundOf(int fd);
void restoreModes();

// The display on this terminal, its size from the terminal (80 by 25 when
// unknown); one per run.
Display* openTerminalDisplay(int fd);

KeyInput& terminalKeys();
KeyInput& redirectedKeys();
// Standard output: collected for a redirected one, written as handed over to
// a terminal.
StandardOutput& standardOutput(bool isTerminal);
// Writes out what the collected output still holds. Async-signal-safe.
void writePendingOutput();

// The handlers that hand a terminal back on an ending signal or a stop, taken
// before the run first changes a terminal (its modes, its screen) and kept
// until the console is handed back; nothing while no console is open.
void takeSignalsForTerminal();
// Whether the ending signals' handler, which writes out collected output,
// has been taken.
bool leavingSignalsTaken();

}  // namespace salutron::posix
