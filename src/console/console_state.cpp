/*
 * Owns the run's console and the pointer through which other code reaches it, builds a console
 * from its devices, and turns a refused write to standard output into a single failure. A console
 * made by consoleOn becomes the run's once installRunConsole moves it into place. That writes to
 * runConsole and not through the pointer, so a console substituted through consoleSlot stays the
 * active one. flushDisplay sends what the display holds and then lets checkOutput raise.
 */
#include "console/console_state.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "failure/codes.h"

namespace salutron {
namespace {

Console runConsole;
Console* active = &runConsole;

// The system's words for a refused write to standard output, and what they
// mean for a sysop.
std::string refusedOutputReason(int error, bool terminal) {
  std::string words = std::strerror(error);
  if (error == EFBIG)
    return words +
           ": the run's file-size limit (ulimit -f) or the file system's largest file is reached (raise the "
           "limit: ulimit -f unlimited)";
  if (error == EPIPE) return words + ": whatever read it went away";
  if (terminal && error == EIO) return words + ": the terminal hung up";
  return words;
}

}  // namespace

void endDrawnLine(DrawnLines& drawn) {
  drawn.ended.push_back(std::move(drawn.open));
  // A moved-from string has no specified content, so it is cleared before the next line collects
  // in it.
  drawn.open.clear();
  // One line joins per call, so dropping one is enough: the 501st pushes out the oldest.
  if (drawn.ended.size() > DrawnLines::kKeptLines) drawn.ended.pop_front();
}

Console consoleOn(const ConsoleDevices& devices) {
  Console console;
  console.devices = devices;
  console.state.stdoutIsConsole = devices.stdoutIsTerminal;
  console.state.stdinIsConsole = devices.stdinIsTerminal;
  if (devices.display) attachDisplay(console, devices.display);
  return console;
}

void attachDisplay(Console& console, Display* display) {
  console.devices.display = display;
  console.state.columns = display->columns();
  console.state.rows = display->rows();
  display->setTextArea(console.state.lastTextRow());
  // Setting the text area homes the cursor; the model starts there too.
  display->moveTo(1, 1);
  display->flush();
  console.state.cursorRow = 1;
  console.state.cursorColumn = 1;
}

void checkOutput(Console& console) {
  if (!console.state.outputChecked) return;
  int error = console.devices.output->refusedError();
  if (error == 0) return;
  // Raised once: the failure's own report goes nowhere either.
  console.state.outputChecked = false;
  // EDQUOT has no name in std::errc, so the raw number is compared.
  bool noRoom = error == static_cast<int>(std::errc::no_space_on_device) ||
                error == static_cast<int>(std::errc::file_too_large) || error == EDQUOT;
  raiseFailure(noRoom ? kDiskFull : kDeviceIoError,
               "standard output: " + refusedOutputReason(error, console.state.stdoutIsConsole));
}

void flushDisplay(Console& console) {
  if (!console.devices.display) return;
  console.devices.display->flush();
  checkOutput(console);
}

bool utf8Of(const Console& console) {
  if (console.state.utf8) return *console.state.utf8;
  // The answer is not stored, so while the state leaves it unset each call asks the devices.
  return console.devices.utf8 != nullptr && console.devices.utf8();
}

Console& activeConsole() { return *active; }

void installRunConsole(Console console) { runConsole = std::move(console); }

Console*& consoleSlot() { return active; }

}  // namespace salutron
