// The typed answer as the display shows it while it is edited: drawn from
// the cell after the question, over as many rows as it needs, with the
// visible cursor at the editor's cursor index.
#pragma once

#include <string>

#include "console/answer_editor.h"
#include "console/console_state.h"

namespace salutron {

struct AnswerEcho {
  int row = 1;     // where the answer's first byte goes; the column may
  int column = 1;  // stand one past the last, so the answer starts a row below
  std::string shown;
};

// An echo starting at the display cursor.
AnswerEcho startEcho(const Console& console);

// Redraws what changed since the last call and places the cursor; the
// console's display cursor follows it.
void showAnswer(Console& console, AnswerEcho& echo, const AnswerEditor& editor);

}  // namespace salutron
