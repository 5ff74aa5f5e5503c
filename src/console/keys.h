// The keys of the answer editor, decoded from the bytes a terminal sends (or
// from redirected standard input, whose bytes act as the keys that send them).
#pragma once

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
  endOfInput,
  ignored,  // a key that edits nothing
};

struct Key {
  KeyKind kind = KeyKind::ignored;
  unsigned char byte = 0;
};

// Reads one key at a time. A byte read ahead while telling a lone Esc from an
// escape sequence is kept for the next key.
class KeyReader {
 public:
  explicit KeyReader(KeyInput& input) : input_(input) {}
  Key next();

 private:
  int nextByte();
  int followingByte();
  Key afterEscape();
  Key controlSequence();
  KeyInput& input_;
  int pending_ = KeyInput::kNone;
};

}  // namespace salutron
