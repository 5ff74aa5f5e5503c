#include "console/printing.h"

#include <string>
#include <vector>

#include "console/cells.h"

namespace salutron {

namespace {

// The cursor to column 1 of the next row, scrolling the text area up from
// its last row.
void nextDisplayRow(Console& console) {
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

}  // namespace

void displayLineEnd(Console& console) {
  nextDisplayRow(console);
  endDrawnLine(console.state.drawn);
}

// The program's own texts hold no control bytes; a template printed on the
// screen device may. They are shown as a visible stand-in (console/cells.h).
void displayBytes(Console& console, std::string_view bytes) {
  ConsoleState& s = console.state;
  Display* display = console.devices.display;
  s.drawn.open += bytes;
  std::vector<Glyph> glyphs = glyphsOf(bytes, utf8Of(console));
  std::size_t next = 0;
  while (next < glyphs.size()) {
    // The glyphs that fit on the rest of the row go in one piece.
    std::string cells;
    int column = s.cursorColumn;
    std::size_t end = next;
    for (; end < glyphs.size(); ++end) {
      int width = glyphs[end].width;
      if (width > 0 && column + width - 1 > s.columns && !(column == 1 && end == next)) break;
      cells += glyphs[end].cells;
      column += width;
    }
    if (end == next) {
      nextDisplayRow(console);
      continue;
    }
    if (display) {
      display->moveTo(s.cursorRow, s.cursorColumn);
      display->writeCells(cells);
    }
    s.cursorColumn = column;
    next = end;
  }
}

void writeRedirectedBytes(Console& console, std::string_view bytes) {
  if (bytes.empty()) return;
  console.devices.output->write(bytes);
  // Counts bytes, so a two-byte UTF-8 character moves the column by two.
  console.state.outputColumn += static_cast<int>(bytes.size());
  checkOutput(console);
}

void writeRedirectedLineEnd(Console& console) {
  console.devices.output->write("\r\n");
  console.state.outputColumn = 1;
  checkOutput(console);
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
    // Without a carriage return, cr is npos and the piece is all that remains.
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
