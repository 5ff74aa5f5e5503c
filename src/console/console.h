// The console: clearing, printing lines, the bell, asking a question, the
// command tail and the key wait. Stages call only these; everything
// about terminals lives behind src/platform/.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "text/text.h"

namespace salutron {

// Decides once whether standard input and output are the console, finds the
// display and its size, and switches break checking off for the run; `use`
// is what the command line asks of it (platform/terminal.h). For the set-up
// the keys are raw from here, before anything is drawn, until endDialogue:
// keys typed ahead of a question, while the screen is drawn or between two
// answers, reach the answer editor as typed, never the terminal's own line
// editing and echo.
void startConsole(ConsoleUse use = ConsoleUse::drawn);

// The set-up's last answer is read: the keys go back to the terminal's own
// modes, in which Ctrl-C is the terminal's signal again (a wait for the
// configuration's lock ends on it). A run that fails before gets them back
// as the console ends.
void endDialogue();

void clearScreen(Where where = Where::current());
void printLine(const Text& text, Where where = Where::current());
void soundBell();

// Shows the question, "?" and a blank, reads an answer with the answer editor
// and returns its value; asks again after "Redo from start" while the answer
// is refused. Raises 62 when redirected input ends and the break on Ctrl-C.
Text askText(const Text& question, Where where = Where::current());

// The screen device: bytes printed at the console's cursor as printLine
// prints a text's bytes, without its room check; a carriage return makes a
// line end. On the display another control byte shows as '?'.
void printOnScreenDevice(std::string_view bytes);

// Direct console output, and the console device: bytes written to standard
// output as they stand.
void writeDirect(std::string_view bytes);

// A line for standard error (ending in LF), written once the terminal is
// handed back (endConsole), below the run's screen and after every byte of
// standard output.
void noteOnStandardError(std::string line);

// Writes out everything collected for standard output. Any of the writes
// above raises 61 or 57 once standard output refused a write.
void finishOutput();
// From now on a refused write is not raised: a failure is being reported.
void reportingFailure();

// Standard output redirected and standard input the controlling terminal:
// the answers typed there are shown there. For the set-up only; a call with
// redirected output writes to no terminal.
void showTypingAtTerminal();

bool stdinIsConsole();
bool stdoutIsConsole();

// The key wait after a failed run: CR LF, "Hit any key to return to system",
// a short pause, the type-ahead discarded, one key awaited unechoed, CR LF.
// Nothing at all when the process is no longer in the terminal's foreground.
void waitForKey();

// Writes out what the display still holds, hands the host's terminal and
// signals back as startConsole found them, then writes the noted lines to
// standard error.
void endConsole();

}  // namespace salutron
