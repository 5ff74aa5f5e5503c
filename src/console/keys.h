// The keys of the answer editor, decoded from the bytes a terminal sends (or
// from redirected standard input, whose bytes act as the keys that send them).
#pragma once

#include <string>

#include "platform/terminal.h"

namespace salutron {

enum class KeyKind {
  character,  // a byte of 20h or above, in `byte`
  enter,
  backspace,
  tab,
  left,
  right,
  home,
  end,
  wordLeft,
  wordRight,
  deleteChar,
  erase,
  toggleInsert,
  breakRun,
  suspend,  // Ctrl-Z: the run stopped until it is continued
  endOfInput,
  displayChanged,  // no key: the display wants drawing again
  ignored,         // a key that edits nothing
};

struct Key {
  KeyKind kind = KeyKind::ignored;
  unsigned char byte = 0;  // a character's first byte
  std::string text;        // a character's bytes: one, or a UTF-8 sequence
};

// Reads one key at a time. A byte read ahead while telling a lone Esc from an
// escape sequence is kept for the next key.
class KeyReader {
 public:
  // `utf8`: the bytes of a UTF-8 sequence make one character.
  explicit KeyReader(KeyInput& input, bool utf8 = false) : input_(input), utf8_(utf8) {}
  Key next();

 private:
  int nextByte();
  int followingByte();
  Key afterEscape();
  Key controlSequence();
  Key character(int lead);
  KeyInput& input_;
  bool utf8_;
  int pending_ = KeyInput::kNone;
  bool changed_ = false;  // a change came in the middle of a key
};

}  // namespace salutron
