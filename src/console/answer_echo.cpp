#include "console/answer_echo.h"

#include <algorithm>

namespace salutron {
namespace {

struct Cell {
  int row;
  int column;
};

// The cell of the answer's byte `index`. The end of an answer that fills its
// last row exactly stays behind that row's last column, as after printing.
Cell cellOf(const Console& console, const AnswerEcho& echo, std::size_t index, bool isEnd) {
  int columns = console.state.columns;
  int linear = echo.column - 1 + static_cast<int>(index);
  if (isEnd && linear > 0 && linear % columns == 0) return {echo.row + linear / columns - 1, columns + 1};
  return {echo.row + linear / columns, linear % columns + 1};
}

// Scrolls the text area until `row` lies in it; the echo moves up with it.
int bringIntoTextArea(Console& console, AnswerEcho& echo, int row) {
  while (row > console.state.lastTextRow()) {
    if (console.devices.display) console.devices.display->scrollTextArea();
    --echo.row;
    --row;
  }
  return row;
}

}  // namespace

AnswerEcho startEcho(const Console& console) {
  return AnswerEcho{console.state.cursorRow, console.state.cursorColumn, {}};
}

void showAnswer(Console& console, AnswerEcho& echo, const AnswerEditor& editor) {
  Display* display = console.devices.display;
  const std::string& now = editor.answer;
  auto differ = std::mismatch(now.begin(), now.end(), echo.shown.begin(), echo.shown.end());
  std::size_t from = static_cast<std::size_t>(differ.first - now.begin());
  std::size_t to = std::max(now.size(), echo.shown.size());
  if (display) {
    // Bytes of the new answer, then blanks over what a shorter answer left.
    std::string cells = now.substr(std::min(from, now.size()));
    cells.resize(to - from, ' ');
    std::size_t done = 0;
    while (done < cells.size()) {
      Cell cell = cellOf(console, echo, from + done, false);
      cell.row = bringIntoTextArea(console, echo, cell.row);
      std::size_t count = std::min(cells.size() - done, static_cast<std::size_t>(console.state.columns - cell.column + 1));
      display->moveTo(cell.row, cell.column);
      display->writeCells(std::string_view(cells).substr(done, count));
      done += count;
    }
  }
  echo.shown = now;
  Cell cursor = cellOf(console, echo, editor.cursor, editor.cursor == now.size());
  cursor.row = bringIntoTextArea(console, echo, cursor.row);
  if (display) {
    if (cursor.column > console.state.columns && editor.cursor > 0) {
      // Behind the last column: the terminal stands there only right after
      // writing into that column, so the last byte is written again. Direct
      // output such as "*Break*" then starts the next row, as the model says.
      display->moveTo(cursor.row, console.state.columns);
      display->writeCells(std::string_view(now).substr(editor.cursor - 1, 1));
    } else {
      display->moveTo(cursor.row, std::min(cursor.column, console.state.columns));
    }
    display->flush();
  }
  console.state.cursorRow = cursor.row;
  console.state.cursorColumn = cursor.column;
}

}  // namespace salutron
