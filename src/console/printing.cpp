#include "console/printing.h"

#include <algorithm>
#include <string>

namespace salutron {
namespace {

// The program's own texts hold no control bytes; a template printed on the
// screen device may. Sent as they stand they would move the terminal's cursor
// behind the model's back, so they are shown as a visible stand-in.
char cellFor(char byte) {
  auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F ? '?' : byte;
}

}  // namespace

void displayLineEnd(Console& console) {
  ConsoleState& s = console.state;
  Display* display = console.devices.display;
  if (s.cursorRow >= s.lastTextRow()) {
    s.cursorRow = s.lastTextRow();
    if (display) display->scrollTextArea();
  } else {
    ++s.cursorRow;
    if (display) display->moveTo(s.cursorRow, 1);
  }
  s.cursorColumn = 1;
}

void displayBytes(Console& console, std::string_view bytes) {
  ConsoleState& s = console.state;
  Display* display = console.devices.display;
  while (!bytes.empty()) {
    if (s.cursorColumn > s.columns) displayLineEnd(console);
    std::size_t room = static_cast<std::size_t>(s.columns - s.cursorColumn + 1);
    std::size_t count = std::min(room, bytes.size());
    if (display) {
      std::string cells(bytes.substr(0, count));
      std::transform(cells.begin(), cells.end(), cells.begin(), cellFor);
      display->moveTo(s.cursorRow, s.cursorColumn);
      display->writeCells(cells);
    }
    s.cursorColumn += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
}

void writeRedirectedBytes(Console& console, std::string_view bytes) {
  if (bytes.empty()) return;
  console.devices.output->write(bytes);
  console.state.outputColumn += static_cast<int>(bytes.size());
}

void writeRedirectedLineEnd(Console& console) {
  console.devices.output->write("\r\n");
  console.state.outputColumn = 1;
}

void printLineEnd(Console& console) {
  if (console.state.stdoutIsConsole) {
    displayLineEnd(console);
  } else {
    writeRedirectedLineEnd(console);
  }
}

void printBytes(Console& console, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t cr = bytes.find('\r');
    std::string_view piece = bytes.substr(0, cr);
    if (console.state.stdoutIsConsole) {
      displayBytes(console, piece);
    } else {
      writeRedirectedBytes(console, piece);
    }
    if (cr == std::string_view::npos) break;
    printLineEnd(console);
    bytes.remove_prefix(cr + 1);
  }
}

int printColumn(const Console& console) {
  return console.state.stdoutIsConsole ? console.state.cursorColumn : console.state.outputColumn;
}

}  // namespace salutron
