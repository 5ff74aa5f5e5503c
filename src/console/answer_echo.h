// The typed answer as the display shows it while it is edited: the line of
// the question's prompt and the answer, over as many rows as it needs, with
// the visible cursor at the editor's cursor index. Only the rows of the text
// area are ever drawn: a line taller than the text area shows the rows
// around the cursor.
#pragma once

#include <string>

#include "console/answer_editor.h"
#include "console/console_state.h"

namespace salutron {

struct AnswerEcho {
  std::string prompt;   // on the display before the answer, on the same line
  int row = 1;          // the line's first cell; above row 1 once the text
  int column = 1;       // area has scrolled it off
  std::string shown;    // the answer as drawn
  int shownEndRow = 1;  // the row of the drawn answer's end
  bool redrawAll = false;
};

// The echo of an answer that follows `prompt`, printed on the display from
// `promptStart`; the display cursor now stands behind the prompt. Without a
// prompt on the display the answer starts at the display cursor.
AnswerEcho startEcho(const Console& console, const std::string& prompt, int promptRow, int promptColumn);

// Redraws what changed since the last call and places the cursor; the
// console's display cursor follows it.
void showAnswer(Console& console, AnswerEcho& echo, const AnswerEditor& editor);

// The display's size changed or the terminal was taken back after a stop:
// the console takes the new size and sets its text area again, and the next
// showAnswer draws the whole line, its first row kept on the screen.
void displayChanged(Console& console, AnswerEcho& echo);

}  // namespace salutron
