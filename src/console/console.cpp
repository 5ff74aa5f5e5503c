// The console's public operations, over the run's console (console_state.h).
#include "console/console.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/console_state.h"
#include "console/printing.h"
#include "failure/messages.h"

namespace salutron {
namespace {

std::vector<std::string> errorLines;

}  // namespace

void startConsole(ConsoleUse use) {
  ConsoleDevices devices = openHostConsole(use);
  // Before the console draws its first byte.
  if (use == ConsoleUse::setup) devices.keys->beginKeys();
  Console console = consoleOn(devices);
  console.dialogueKeys = use == ConsoleUse::setup;
  installRunConsole(std::move(console));
}

void endDialogue() {
  Console& console = activeConsole();
  if (!console.dialogueKeys) return;
  console.dialogueKeys = false;
  console.devices.keys->endKeys();
}

void clearScreen(Where where) {
  SiteScope scope(where);
  Console& console = activeConsole();
  // The text area and the bottom row together: the whole display.
  if (Display* display = console.devices.display) {
    display->clearRows(1, console.state.rows);
    display->moveTo(1, 1);
    display->flush();
  }
  console.state.cursorRow = 1;
  console.state.cursorColumn = 1;
  console.state.drawn = {};
}

void printLine(const Text& text, Where where) {
  SiteScope scope(where);
  Console& console = activeConsole();
  int column = printColumn(console);
  int room = console.state.columns - column + 1;
  if (text.length() > room && column != 1) printLineEnd(console);
  printBytes(console, text.view());
  printLineEnd(console);
  flushDisplay(console);
}

void soundBell() { writeDirect("\a"); }

void printOnScreenDevice(std::string_view bytes) {
  Console& console = activeConsole();
  printBytes(console, bytes);
  flushDisplay(console);
}

void writeDirect(std::string_view bytes) {
  Console& console = activeConsole();
  // Whatever the display still holds comes first.
  flushDisplay(console);
  console.devices.output->write(bytes);
  checkOutput(console);
}

void noteOnStandardError(std::string line) { errorLines.push_back(std::move(line)); }

void finishOutput() {
  Console& console = activeConsole();
  flushDisplay(console);
  console.devices.output->flush();
  checkOutput(console);
}

void reportingFailure() { activeConsole().state.outputChecked = false; }

void showTypingAtTerminal() {
  Console& console = activeConsole();
  if (console.state.stdoutIsConsole || !console.state.stdinIsConsole || console.devices.display) return;
  if (Display* display = openControllingDisplay()) attachDisplay(console, display);
}

void endConsole() {
  flushDisplay(activeConsole());
  restoreHostConsole();
  for (const std::string& line : errorLines) std::fputs(line.c_str(), stderr);
  errorLines.clear();
}

bool stdinIsConsole() { return activeConsole().state.stdinIsConsole; }
bool stdoutIsConsole() { return activeConsole().state.stdoutIsConsole; }

void waitForKey() {
  Console& console = activeConsole();
  KeyInput& keys = *console.devices.keys;
  // Moved to the background since start-up: a key cannot be read without
  // stopping the run, so it ends without the wait.
  if (!keys.inForeground()) return;
  writeDirect("\r\n");
  writeDirect(*lookupMessage(kHitAnyKey));
  console.devices.output->flush();
  keys.pauseBriefly();
  keys.discardTypeAhead();
  keys.beginKeys();
  while (keys.readByte() == KeyInput::kChanged) {
  }
  // The rest of a key that sends several bytes goes too.
  keys.discardTypeAhead();
  keys.endKeys();
  writeDirect("\r\n");
}

}  // namespace salutron
