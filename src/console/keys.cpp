#include "console/keys.h"

#include <string>

namespace salutron {
namespace {

constexpr int kEsc = 0x1B;

Key key(KeyKind kind) { return Key{kind, 0, {}}; }

Key characterKey(unsigned char byte) { return Key{KeyKind::character, byte, std::string(1, static_cast<char>(byte))}; }

// The bytes of the UTF-8 sequence that `lead` starts; 1 for any other byte.
std::size_t sequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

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
    case 0x15: return key(KeyKind::erase);      // Ctrl-U
    case 0x1A: return key(KeyKind::suspend);    // Ctrl-Z
    case 0x7F: return key(KeyKind::backspace);  // what most terminals send for Backspace
    default: return key(KeyKind::ignored);      // 0Ah among them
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

// A change in the middle of a key cuts the key off as a pause would, and
// comes as the next key.
int KeyReader::followingByte() {
  int byte = input_.readFollowingByte();
  if (byte != KeyInput::kChanged) return byte;
  changed_ = true;
  return KeyInput::kNone;
}

Key KeyReader::next() {
  if (changed_) {
    changed_ = false;
    return key(KeyKind::displayChanged);
  }
  int byte = nextByte();
  if (byte == KeyInput::kChanged) return key(KeyKind::displayChanged);
  if (byte == KeyInput::kEnd) return key(KeyKind::endOfInput);
  if (byte == kEsc) return afterEscape();
  if (byte >= 0x20 && byte != 0x7F) return character(byte);
  return controlKey(byte);
}

// A character's bytes: under UTF-8 the rest of its sequence comes along. A
// sequence broken off keeps the bytes that came; a byte that cannot continue
// it is the next key.
Key KeyReader::character(int lead) {
  Key typed = characterKey(static_cast<unsigned char>(lead));
  std::size_t length = utf8_ ? sequenceLength(lead) : 1;
  while (typed.text.size() < length) {
    int byte = followingByte();
    if (byte < 0) break;
    if ((byte & 0xC0) != 0x80) {
      pending_ = byte;
      break;
    }
    typed.text += static_cast<char>(byte);
  }
  return typed;
}

Key KeyReader::afterEscape() {
  int byte = followingByte();
  switch (byte) {
    case '[': return controlSequence();
    case 'O': {
      // SS3 keys of the application cursor mode and of the application
      // keypad; rxvt's Ctrl-arrows.
      int final = followingByte();
      if (final >= 'p' && final <= 'y') return characterKey(static_cast<unsigned char>('0' + final - 'p'));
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
    case KeyInput::kEnd: return key(KeyKind::erase);  // Esc on its own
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
