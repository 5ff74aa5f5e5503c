#include "console/keys.h"

#include <string>

namespace salutron {
namespace {

constexpr int kEsc = 0x1B;

Key key(KeyKind kind) { return Key{kind, 0}; }

// Control bytes and what they do: the usual one-line-editor keys.
Key controlKey(int byte) {
  switch (byte) {
    case 0x01: return key(KeyKind::home);        // Ctrl-A
    case 0x02: return key(KeyKind::left);        // Ctrl-B
    case 0x03: return key(KeyKind::breakRun);    // Ctrl-C
    case 0x04: return key(KeyKind::deleteChar);  // Ctrl-D
    case 0x05: return key(KeyKind::end);         // Ctrl-E
    case 0x06: return key(KeyKind::right);       // Ctrl-F
    case 0x08: return key(KeyKind::backspace);   // Ctrl-H, Backspace
    case 0x09: return key(KeyKind::tab);
    case 0x0D: return key(KeyKind::enter);
    case 0x15: return key(KeyKind::erase);       // Ctrl-U
    case 0x7F: return key(KeyKind::backspace);   // what most terminals send for Backspace
    default: return key(KeyKind::ignored);       // 0Ah among them
  }
}

// The modifier parameter of "ESC [ 1 ; m C": 5 is Ctrl, 3 is Alt.
bool withCtrlOrAlt(const std::string& parameters) {
  auto semicolon = parameters.find(';');
  std::string modifier = semicolon == std::string::npos ? parameters : parameters.substr(semicolon + 1);
  return modifier == "5" || modifier == "3";
}

}  // namespace

int KeyReader::nextByte() {
  if (pending_ != KeyInput::kNone) {
    int byte = pending_;
    pending_ = KeyInput::kNone;
    return byte;
  }
  return input_.readByte();
}

int KeyReader::followingByte() { return input_.readFollowingByte(); }

Key KeyReader::next() {
  int byte = nextByte();
  if (byte == KeyInput::kEnd) return key(KeyKind::endOfInput);
  if (byte == kEsc) return afterEscape();
  if (byte >= 0x20 && byte != 0x7F) return Key{KeyKind::character, static_cast<unsigned char>(byte)};
  return controlKey(byte);
}

Key KeyReader::afterEscape() {
  int byte = followingByte();
  switch (byte) {
    case '[': return controlSequence();
    case 'O': {
      // SS3 keys of the application cursor mode and of the application
      // keypad; rxvt's Ctrl-arrows.
      int final = followingByte();
      if (final >= 'p' && final <= 'y') return Key{KeyKind::character, static_cast<unsigned char>('0' + final - 'p')};
      switch (final) {
        case 'M': return key(KeyKind::enter);
        case 'C': return key(KeyKind::right);
        case 'D': return key(KeyKind::left);
        case 'H': return key(KeyKind::home);
        case 'F': return key(KeyKind::end);
        case 'c': return key(KeyKind::wordRight);
        case 'd': return key(KeyKind::wordLeft);
        default: return key(KeyKind::ignored);
      }
    }
    case 'b': return key(KeyKind::wordLeft);   // Alt-B
    case 'f': return key(KeyKind::wordRight);  // Alt-F
    case KeyInput::kNone:
    case KeyInput::kEnd:
      return key(KeyKind::erase);  // Esc on its own
    default:
      // Esc followed by an unrelated key: Esc, and that key comes next.
      pending_ = byte;
      return key(KeyKind::erase);
  }
}

// "ESC [", parameter bytes, intermediate bytes, one final byte.
Key KeyReader::controlSequence() {
  std::string parameters;
  int byte = followingByte();
  if (byte == '[') {
    // F1 to F5 of the Linux console: "ESC [ [" and a letter A to E.
    int letter = followingByte();
    if (letter >= 'A' && letter <= 'E') return key(KeyKind::ignored);
    if (letter >= 0) pending_ = letter;
    return key(KeyKind::ignored);
  }
  while (byte >= 0x20 && byte <= 0x3F) {
    parameters += static_cast<char>(byte);
    byte = followingByte();
  }
  if (byte < 0x40 || byte > 0x7E) {
    // Broken off: the sequence is dropped; a byte that belongs to no
    // sequence is kept as the next key.
    if (byte >= 0) pending_ = byte;
    return key(KeyKind::ignored);
  }
  switch (byte) {
    case 'C': return key(withCtrlOrAlt(parameters) ? KeyKind::wordRight : KeyKind::right);
    case 'D': return key(withCtrlOrAlt(parameters) ? KeyKind::wordLeft : KeyKind::left);
    case 'H': return key(KeyKind::home);
    case 'F': return key(KeyKind::end);
    case '~': {
      std::string number = parameters.substr(0, parameters.find(';'));
      if (number == "1" || number == "7") return key(KeyKind::home);
      if (number == "4" || number == "8") return key(KeyKind::end);
      if (number == "2") return key(KeyKind::toggleInsert);
      if (number == "3") return key(KeyKind::deleteChar);
      return key(KeyKind::ignored);
    }
    default: return key(KeyKind::ignored);  // up, down, function keys
  }
}

}  // namespace salutron
