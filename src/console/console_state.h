// The console of the run: what it knows about the display and standard
// output, and the devices it draws on.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/scoped_install.h"
#include "platform/terminal.h"

namespace salutron {

// What the display shows, as the lines that were printed on it since it
// was cleared (each as its bytes, before any wrapping), so that all of it
// can be drawn again at another width. Only the last kKeptLines are kept.
struct DrawnLines {
  static constexpr std::size_t kKeptLines = 500;
  std::deque<std::string> ended;
  std::string open;  // the line being printed, not ended yet
};

// The open line ends: it joins the ended ones.
void endDrawnLine(DrawnLines& drawn);

struct ConsoleState {
  bool stdoutIsConsole = false;
  bool stdinIsConsole = false;
  int columns = 80;
  int rows = 25;
  // The display's cursor, from 1. The column stands one past the last after
  // a character went into the last column; the next one starts a new row.
  int cursorRow = 1;
  int cursorColumn = 1;
  // Redirected standard output: 1 plus the characters since the last line end.
  int outputColumn = 1;
  // The locale's characters are UTF-8: the display and the answer editor
  // take one UTF-8 sequence as one character (console/cells.h). Unset: asked
  // of the devices when first needed (utf8Of).
  std::optional<bool> utf8;
  // A refused write to standard output raises a failure: once, and not while
  // a failure is being reported.
  bool outputChecked = true;
  // The answers ended by Enter so far, and whether one was refused: what
  // redirected answers that ran out lacked.
  int answersEnded = 0;
  bool answerRefused = false;
  DrawnLines drawn;

  // The text area is rows 1 to lastTextRow(); the bottom row is outside it.
  int lastTextRow() const { return rows - 1; }
};

struct Console {
  ConsoleState state;
  ConsoleDevices devices;
  // The set-up's keys, raw from the console's start until endDialogue.
  bool dialogueKeys = false;
};

// A console on these devices: its size taken from the display (80 by 25 when
// there is none), the display's text area set, the cursor at row 1, column 1.
Console consoleOn(const ConsoleDevices& devices);

// The console draws on `display` from now on: its size taken, its text area
// set, the cursor at row 1, column 1.
void attachDisplay(Console& console, Display* display);

// Sends what the display has collected, if there is a display, then checks
// standard output.
void flushDisplay(Console& console);

// Raises 61 (no room) or 57 (any other reason) once standard output has
// refused a write.
void checkOutput(Console& console);

// Whether the console's characters are UTF-8 (ConsoleState::utf8).
bool utf8Of(const Console& console);

// The console in use: the run's, or the one a ScopedConsole installed.
Console& activeConsole();
void installRunConsole(Console console);

// The console activeConsole() gives. ScopedConsole installs another (not
// owned) until it ends; tests only.
Console*& consoleSlot();
using ScopedConsole = ScopedInstall<Console, consoleSlot>;

}  // namespace salutron
