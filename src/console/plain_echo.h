// The typed answer on a terminal that cannot be drawn on (TERM=dumb): shown
// on standard output with the characters themselves, blanks and backspaces,
// never an escape sequence.
#pragma once

#include <string>

#include "console/answer_editor.h"
#include "console/console_state.h"

namespace salutron {

struct PlainEcho {
  std::string shown;       // the answer as the terminal shows it
  std::size_t cursor = 0;  // where its cursor stands, as a byte index
};

// What changed since the last call: typing at the end is simply echoed;
// anything else goes back to the answer's start and writes it anew.
void showPlainAnswer(Console& console, PlainEcho& echo, const AnswerEditor& editor);

}  // namespace salutron
