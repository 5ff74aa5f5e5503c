/*
 * Applies one key at a time to the answer, the cursor and the insert mode, and returns what came
 * of it. Characters and tabs share one helper that builds the new answer aside and stores it only
 * when it fits; the other edits work in place. The cursor is a byte index, but left, right and the
 * deletions step by whole characters as cells.h measures them.
 */
#include "console/answer_editor.h"

#include <algorithm>
#include <string_view>

#include "console/cells.h"

namespace salutron {
namespace {

constexpr std::size_t kTabWidth = 8;

bool isBlank(char byte) { return byte == ' '; }

std::size_t characterAt(const AnswerEditor& e, std::size_t at) { return characterLength(e.answer, at, e.utf8); }

// Puts `count` copies of the character `text` at the cursor as if typed one
// by one, or nothing at all when the answer would grow past its limit.
EditOutcome type(AnswerEditor& e, std::string_view text, std::size_t count) {
  // Working copies, so that a refusal leaves both the answer and the cursor untouched.
  std::string answer = e.answer;
  std::size_t cursor = e.cursor;
  for (std::size_t i = 0; i < count; ++i) {
    // Measured anew on each round, so each blank of a tab overwrites one character: at index 2 of
    // abcdefghij six blanks replace c to h and leave ij.
    std::size_t replaced = e.insertMode || cursor >= answer.size() ? 0 : characterLength(answer, cursor, e.utf8);
    answer.replace(cursor, replaced, text);
    cursor += text.size();
  }
  // The result is measured, not the bytes typed, so a full answer still takes an overwrite that
  // does not lengthen it.
  if (answer.size() > kMaxAnswerLength) return EditOutcome::refused;
  e.answer = std::move(answer);
  e.cursor = cursor;
  return EditOutcome::edited;
}

// The characters before the cursor, for the tab stops.
std::size_t cursorColumn(const AnswerEditor& e) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < e.cursor; at += characterAt(e, at)) ++characters;
  return characters;
}

// Skips blanks first, then the word before them: from 14 in "one two  three" to 9, from 9 to 4.
std::size_t previousWordStart(const std::string& s, std::size_t at) {
  while (at > 0 && isBlank(s[at - 1])) --at;
  while (at > 0 && !isBlank(s[at - 1])) --at;
  return at;
}

std::size_t nextWordStart(const std::string& s, std::size_t at) {
  while (at < s.size() && !isBlank(s[at])) ++at;
  while (at < s.size() && isBlank(s[at])) ++at;
  return at;
}

}  // namespace

EditOutcome applyKey(AnswerEditor& e, const Key& key) {
  switch (key.kind) {
    case KeyKind::character:
      return type(e, key.text.empty() ? std::string(1, static_cast<char>(key.byte)) : key.text, 1);
    // Column 3 gives five blanks; a column already on a stop gives a full eight.
    case KeyKind::tab: return type(e, " ", kTabWidth - cursorColumn(e) % kTabWidth);
    case KeyKind::backspace:
      if (e.cursor > 0) {
        std::size_t previous = previousCharacter(e.answer, e.cursor, e.utf8);
        e.answer.erase(previous, e.cursor - previous);
        e.cursor = previous;
      } else if (!e.answer.empty()) {
        e.answer.erase(0, characterAt(e, 0));  // at the start it takes the character under the cursor
      }
      return EditOutcome::edited;
    case KeyKind::deleteChar:
      if (e.cursor < e.answer.size()) e.answer.erase(e.cursor, characterAt(e, e.cursor));
      return EditOutcome::edited;
    case KeyKind::left: e.cursor = previousCharacter(e.answer, e.cursor, e.utf8); return EditOutcome::edited;
    case KeyKind::right:
      if (e.cursor < e.answer.size()) e.cursor += characterAt(e, e.cursor);
      return EditOutcome::edited;
    case KeyKind::home: e.cursor = 0; return EditOutcome::edited;
    case KeyKind::end: e.cursor = e.answer.size(); return EditOutcome::edited;
    case KeyKind::wordLeft: e.cursor = previousWordStart(e.answer, e.cursor); return EditOutcome::edited;
    case KeyKind::wordRight: e.cursor = nextWordStart(e.answer, e.cursor); return EditOutcome::edited;
    case KeyKind::erase:
      e.answer.clear();
      e.cursor = 0;
      return EditOutcome::edited;
    case KeyKind::toggleInsert: e.insertMode = !e.insertMode; return EditOutcome::edited;
    case KeyKind::enter: return EditOutcome::finished;
    // The caller draws once more before it acts on the outcome, which leaves the display cursor
    // behind the answer.
    case KeyKind::breakRun: e.cursor = e.answer.size(); return EditOutcome::breakRun;
    case KeyKind::endOfInput: e.cursor = e.answer.size(); return EditOutcome::endOfInput;
    case KeyKind::ignored:
    // readAnswer handles these two before it calls here; they change nothing.
    case KeyKind::suspend:
    case KeyKind::displayChanged: return EditOutcome::edited;
  }
  return EditOutcome::edited;
}

}  // namespace salutron
