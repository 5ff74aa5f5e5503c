#include "console/answer_editor.h"

#include <algorithm>

namespace salutron {
namespace {

constexpr std::size_t kTabWidth = 8;

bool isBlank(char byte) { return byte == ' '; }

// Puts `count` copies of `byte` at the cursor as if typed one by one, or
// nothing at all when the answer would grow past its limit.
EditOutcome type(AnswerEditor& e, char byte, std::size_t count) {
  std::size_t grows;
  if (e.insertMode) {
    grows = count;
  } else {
    std::size_t replaced = std::min(count, e.answer.size() - e.cursor);
    grows = count - replaced;
  }
  if (e.answer.size() + grows > kMaxAnswerLength) return EditOutcome::refused;
  if (e.insertMode) {
    e.answer.insert(e.cursor, count, byte);
  } else {
    e.answer.replace(e.cursor, std::min(count, e.answer.size() - e.cursor), count, byte);
  }
  e.cursor += count;
  return EditOutcome::edited;
}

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
      return type(e, static_cast<char>(key.byte), 1);
    case KeyKind::tab:
      return type(e, ' ', kTabWidth - e.cursor % kTabWidth);
    case KeyKind::backspace:
      if (e.cursor > 0) {
        --e.cursor;
        e.answer.erase(e.cursor, 1);
      } else if (!e.answer.empty()) {
        e.answer.erase(0, 1);  // at the start it takes the byte under the cursor
      }
      return EditOutcome::edited;
    case KeyKind::deleteChar:
      if (e.cursor < e.answer.size()) e.answer.erase(e.cursor, 1);
      return EditOutcome::edited;
    case KeyKind::left:
      if (e.cursor > 0) --e.cursor;
      return EditOutcome::edited;
    case KeyKind::right:
      if (e.cursor < e.answer.size()) ++e.cursor;
      return EditOutcome::edited;
    case KeyKind::home:
      e.cursor = 0;
      return EditOutcome::edited;
    case KeyKind::end:
      e.cursor = e.answer.size();
      return EditOutcome::edited;
    case KeyKind::wordLeft:
      e.cursor = previousWordStart(e.answer, e.cursor);
      return EditOutcome::edited;
    case KeyKind::wordRight:
      e.cursor = nextWordStart(e.answer, e.cursor);
      return EditOutcome::edited;
    case KeyKind::erase:
      e.answer.clear();
      e.cursor = 0;
      return EditOutcome::edited;
    case KeyKind::toggleInsert:
      e.insertMode = !e.insertMode;
      return EditOutcome::edited;
    case KeyKind::enter:
      return EditOutcome::finished;
    case KeyKind::breakRun:
      e.cursor = e.answer.size();
      return EditOutcome::breakRun;
    case KeyKind::endOfInput:
      e.cursor = e.answer.size();
      return EditOutcome::endOfInput;
    case KeyKind::ignored:
      return EditOutcome::edited;
  }
  return EditOutcome::edited;
}

}  // namespace salutron
