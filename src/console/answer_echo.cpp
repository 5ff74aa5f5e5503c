#include "console/answer_echo.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "console/cells.h"

namespace salutron {
namespace {

// The first cell of the line, where printing from `cell` would put a glyph.
Cell firstCell(const Console& console, Cell cell) {
  if (cell.column > console.state.columns) return {cell.row + 1, 1};
  return cell;
}

// Row `row` of the line, from the line's start (or column 1) to the last
// column, blanks where no glyph stands.
void drawRow(Display& display, const AnswerEcho& echo, const std::vector<Glyph>& glyphs, const Placement& placed,
             int row, int columns) {
  int from = row == echo.row ? echo.column : 1;
  std::string cells;
  int column = from;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (placed.cells[i].row != row) continue;
    cells.append(static_cast<std::size_t>(placed.cells[i].column - column), ' ');
    cells += glyphs[i].cells;
    column = placed.cells[i].column + glyphs[i].width;
  }
  if (column <= columns) {
    const int rest = columns - column + 1;  // cells from the answer's end to the row's
    cells.append(static_cast<std::size_t>(rest), ' ');
  }
  display.moveTo(row, from);
  display.writeCells(cells);
}

// Only rows of the text area are drawn: the line moves until the cursor's
// row is one of them. `firstRow`, the first row to draw again, moves with it.
void moveIntoTextArea(Display* display, AnswerEcho& echo, Placement& placed, Cell& cursor, int& firstRow, int lastRow) {
  int shift = 0;
  if (cursor.row > lastRow) {
    shift = lastRow - cursor.row;
    for (int i = shift; i < 0; ++i) {
      if (display) display->scrollTextArea();
    }
    // The rows that came up from below the text area were never drawn.
    firstRow = std::min(firstRow, lastRow + shift + 1);
  } else if (cursor.row < 1) {
    // Nothing scrolls back down: the text area is drawn again.
    shift = 1 - cursor.row;
    echo.redrawAll = true;
  }
  echo.row += shift;
  echo.shownEndRow += shift;
  for (Cell& cell : placed.cells) cell.row += shift;
  placed.end.row += shift;
  cursor.row += shift;
  if (firstRow != INT_MAX) firstRow += shift;
}

// The terminal's cursor where the answer's is.
void placeCursor(Display& display, const std::vector<Glyph>& glyphs, const Placement& placed, const Cell& cursor,
                 std::size_t cursorGlyph, int columns) {
  if (cursor.column > columns && cursorGlyph > 0) {
    // Behind the last column: the terminal stands there only right after
    // writing into that column, so the glyph before is written again.
    // Direct output such as "*Break*" then starts the next row, as the
    // model says.
    const Cell& last = placed.cells[cursorGlyph - 1];
    display.moveTo(last.row, last.column);
    display.writeCells(glyphs[cursorGlyph - 1].cells);
  } else {
    display.moveTo(cursor.row, std::min(cursor.column, columns));
  }
  display.flush();
}

}  // namespace

AnswerEcho startEcho(const Console& console, const std::string& prompt, int promptRow, int promptColumn) {
  const ConsoleState& s = console.state;
  AnswerEcho echo;
  Cell start = firstCell(console, {s.cursorRow, s.cursorColumn});
  if (s.stdoutIsConsole && !prompt.empty()) {
    echo.prompt = prompt;
    Cell printedFrom = firstCell(console, {promptRow, promptColumn});
    Placement placed = place(glyphsOf(prompt, utf8Of(console)), printedFrom, s.columns);
    // The text area scrolled as often as the prompt went below its last row.
    start = {printedFrom.row - (placed.end.row - s.cursorRow), printedFrom.column};
  }
  echo.row = start.row;
  echo.column = start.column;
  echo.shownEndRow = s.cursorRow;
  return echo;
}

void showAnswer(Console& console, AnswerEcho& echo, const AnswerEditor& editor) {
  ConsoleState& s = console.state;
  Display* display = console.devices.display;
  const std::string& answer = editor.answer;
  std::string line = echo.prompt + answer;
  std::vector<Glyph> glyphs = glyphsOf(line, utf8Of(console));
  Placement placed = place(glyphs, {echo.row, echo.column}, s.columns);

  // The glyph that holds byte `byte` of the line, or glyphs.size() at its end.
  auto glyphAt = [&](std::size_t byte) {
    auto after = std::upper_bound(glyphs.begin(), glyphs.end(), byte,
                                  [](std::size_t b, const Glyph& glyph) { return b < glyph.begin; });
    std::size_t index = static_cast<std::size_t>(after - glyphs.begin());
    if (byte >= line.size()) return glyphs.size();
    return index - 1;
  };
  auto cellOf = [&](std::size_t glyph) { return glyph < glyphs.size() ? placed.cells[glyph] : placed.end; };

  auto differ = std::mismatch(answer.begin(), answer.end(), echo.shown.begin(), echo.shown.end());
  std::size_t changed = echo.prompt.size() + static_cast<std::size_t>(differ.first - answer.begin());
  int firstRow = answer == echo.shown ? INT_MAX : cellOf(glyphAt(changed)).row;
  std::size_t cursorGlyph = glyphAt(echo.prompt.size() + editor.cursor);
  Cell cursor = cellOf(cursorGlyph);

  int lastRow = s.lastTextRow();
  moveIntoTextArea(display, echo, placed, cursor, firstRow, lastRow);
  int drawTo = std::max(placed.end.row, echo.shownEndRow);
  if (echo.redrawAll) {
    firstRow = echo.row;
    drawTo = lastRow;
    echo.redrawAll = false;
  }

  if (display) {
    for (int row = std::max(firstRow, 1); row <= std::min(drawTo, lastRow); ++row) {
      drawRow(*display, echo, glyphs, placed, row, s.columns);
    }
    placeCursor(*display, glyphs, placed, cursor, cursorGlyph, s.columns);
  }
  echo.shown = answer;
  echo.shownEndRow = placed.end.row;
  s.cursorRow = cursor.row;
  s.cursorColumn = cursor.column;
}

void displayChanged(Console& console, AnswerEcho& echo) {
  ConsoleState& s = console.state;
  Display* display = console.devices.display;
  if (!display) return;
  display->followSize();
  s.columns = display->columns();
  s.rows = display->rows();
  display->setTextArea(s.lastTextRow());
  display->clearRows(1, s.rows);
  // The line being answered starts at column 1 with whatever was printed
  // on it before the answer, the question above all.
  std::string answer = echo.shown;
  echo.prompt = s.drawn.open;
  echo.column = 1;
  echo.shown.clear();
  echo.redrawAll = true;
  bool utf8 = utf8Of(console);
  int answerRows = place(glyphsOf(echo.prompt + answer, utf8), {1, 1}, s.columns).end.row;
  // The lines before it, as many of their last rows as leave it room; a
  // line's last row is where printing it ended.
  std::vector<std::vector<Glyph>> lines;
  std::vector<Placement> placements;
  int rowsBefore = 0;
  for (const std::string& line : s.drawn.ended) {
    lines.push_back(glyphsOf(line, utf8));
    placements.push_back(place(lines.back(), {1, 1}, s.columns));
    rowsBefore += placements.back().end.row;
  }
  int shown = std::clamp(s.lastTextRow() - answerRows, 0, rowsBefore);
  int onScreen = shown - rowsBefore + 1;  // the row of the first line's first row
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (int row = 1; row <= placements[i].end.row; ++row, ++onScreen) {
      if (onScreen < 1) continue;
      std::string cells;
      for (std::size_t g = 0; g < lines[i].size(); ++g)
        if (placements[i].cells[g].row == row) cells += lines[i][g].cells;
      display->moveTo(onScreen, 1);
      display->writeCells(cells);
    }
  }
  echo.row = shown + 1;
  echo.shownEndRow = echo.row;
  s.cursorRow = echo.row;
  s.cursorColumn = 1;
}

}  // namespace salutron
