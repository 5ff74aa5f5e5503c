#include "console/console_state.h"

#include <utility>

namespace salutron {
namespace {

Console runConsole;
Console* active = &runConsole;

}  // namespace

Console consoleOn(const ConsoleDevices& devices) {
  Console console;
  console.devices = devices;
  console.state.stdoutIsConsole = devices.stdoutIsTerminal;
  console.state.stdinIsConsole = devices.stdinIsTerminal;
  console.state.utf8 = devices.utf8;
  if (Display* display = devices.display) {
    console.state.columns = display->columns();
    console.state.rows = display->rows();
    display->setTextArea(console.state.lastTextRow());
    // Setting the text area homes the cursor; the model starts there too.
    display->moveTo(1, 1);
    display->flush();
  }
  return console;
}

void flushDisplay(Console& console) {
  if (console.devices.display) console.devices.display->flush();
}

Console& activeConsole() { return *active; }

void installRunConsole(Console console) { runConsole = std::move(console); }

Console*& consoleSlot() { return active; }

}  // namespace salutron
