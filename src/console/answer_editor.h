// The answer editor as a pure state machine: keys in; the answer, the cursor
// index and the insert mode out. Drawing the answer is answer_echo's job.
#pragma once

#include <cstddef>
#include <string>

#include "console/keys.h"

namespace salutron {

inline constexpr std::size_t kMaxAnswerLength = 255;

struct AnswerEditor {
  std::string answer;       // 0 to 255 bytes
  std::size_t cursor = 0;   // 0 (before the first byte) to answer.size()
  bool insertMode = false;  // off: a typed character replaces the one under the cursor
  // One UTF-8 sequence is one character for the cursor moves, Backspace,
  // Delete and overwrite; otherwise one byte is. The limit stays in bytes.
  bool utf8 = false;
};

enum class EditOutcome {
  edited,      // the answer, the cursor or the mode may have changed
  refused,     // the answer would grow past 255 bytes: ring the bell; a
               // character that would cross the limit is refused whole
  finished,    // Enter
  breakRun,    // Ctrl-C; the cursor now stands at the end of the answer
  endOfInput,  // redirected input ended; the cursor stands at the end
};

EditOutcome applyKey(AnswerEditor& editor, const Key& key);

}  // namespace salutron
