/*
 * Feeds byte strings, some with a pause in between, to a fake keyboard and checks the keys
 * KeyReader makes of them. The table test compares the kinds of a whole input through kindsOf, and
 * later tests look at the byte a character carries and at sequences cut by a pause. The readers
 * here are built without the utf8 argument, so a byte of 80h or above is a character by itself.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include "testing/console/fake_console.h"

namespace salutron {
namespace {

using testing::FakeKeys;

// Reads until endOfInput, which is not collected, so the expected lists leave it out.
std::vector<KeyKind> kindsOf(FakeKeys& input) {
  KeyReader reader(input);
  std::vector<KeyKind> kinds;
  for (Key key = reader.next(); key.kind != KeyKind::endOfInput; key = reader.next()) kinds.push_back(key.kind);
  return kinds;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<KeyKind> kinds;
};

TEST(KeyReaderTest, DecodesControlBytesAndSequences) {
  using K = KeyKind;
  // Two kinds of literal need care when rows are added. A NUL needs std::string with a length, or
  // the text would end before it. An \x1b before b or f needs a split literal, because both
  // letters are hex digits that the escape would take in.
  const KeyCase cases[] = {
      {"plain", "a ~\x80\xff", {K::character, K::character, K::character, K::character, K::character}},
      {"enter, line feed ignored", "\r\n", {K::enter, K::ignored}},
      {"backspace both ways", "\x08\x7f", {K::backspace, K::backspace}},
      {"break", "\x03", {K::breakRun}},
      {"tab", "\t", {K::tab}},
      {"control letters", "\x01\x05\x02\x06\x04\x15", {K::home, K::end, K::left, K::right, K::deleteChar, K::erase}},
      {"other controls", std::string("\x00\x07", 2), {K::ignored, K::ignored}},
      {"suspend", "\x1a", {K::suspend}},
      {"arrows", "\x1b[C\x1b[D\x1bOC\x1bOD", {K::right, K::left, K::right, K::left}},
      {"up and down", "\x1b[A\x1b[B", {K::ignored, K::ignored}},
      {"home and end",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {K::home, K::end, K::home, K::end, K::home, K::end, K::home, K::end}},
      {"insert and delete", "\x1b[2~\x1b[3~", {K::toggleInsert, K::deleteChar}},
      {"ctrl arrows",
       "\x1b[1;5C\x1b[1;5D\x1b[5C\x1bOc\x1bOd\x1b"
       "b\x1b"
       "f",
       {K::wordRight, K::wordLeft, K::wordRight, K::wordRight, K::wordLeft, K::wordLeft, K::wordRight}},
      {"function key", "\x1b[15~\x1b[1;2P", {K::ignored, K::ignored}},
      {"linux console F1 to F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {K::ignored, K::ignored, K::ignored, K::ignored, K::ignored}},
      {"linux console sequence broken off", "\x1b[[\r", {K::ignored, K::enter}},
      {"keypad enter", "\x1bOM", {K::enter}},
      {"esc then a key", "\x1bx", {K::erase, K::character}},
      {"esc esc", "\x1b\x1b[D", {K::erase, K::left}},
      {"esc at the end", "\x1b", {K::erase}},
      {"broken sequence keeps the byte", "\x1b[1\r", {K::ignored, K::enter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeys input;
    input.feed(c.bytes);
    EXPECT_EQ(kindsOf(input), c.kinds);
  }
}

TEST(KeyReaderTest, CharacterCarriesItsByte) {
  FakeKeys input;
  input.feed("\xe9");
  Key key = KeyReader(input).next();
  EXPECT_EQ(key.kind, KeyKind::character);
  // The field is unsigned, so E9h compares as 233; a signed char would hold -23.
  EXPECT_EQ(key.byte, 0xE9);
}

TEST(KeyReaderTest, ApplicationKeypadDigitsAreTheirCharacters) {
  FakeKeys input;
  input.feed("\x1bOp\x1bOq\x1bOu\x1bOy");
  KeyReader reader(input);
  // The final letters stand 40h above their digits: p is 70h and '0' is 30h.
  for (char digit : {'0', '1', '5', '9'}) {
    Key key = reader.next();
    EXPECT_EQ(key.kind, KeyKind::character);
    EXPECT_EQ(key.byte, digit);
  }
}

TEST(KeyReaderTest, EscFollowedByAPauseIsTheEscKey) {
  FakeKeys input;
  input.feed("\x1b");
  // Without the pause these same bytes are one right arrow.
  input.pause();
  input.feed("[C");
  EXPECT_EQ(kindsOf(input), (std::vector<KeyKind>{KeyKind::erase, KeyKind::character, KeyKind::character}));
}

TEST(KeyReaderTest, SequenceCutByAPauseIsDropped) {
  FakeKeys input;
  input.feed("\x1b[");
  // The begun sequence yields one ignored key, and the later byte counts as typed, not as the
  // sequence's end.
  input.pause();
  input.feed("a");
  EXPECT_EQ(kindsOf(input), (std::vector<KeyKind>{KeyKind::ignored, KeyKind::character}));
}

}  // namespace
}  // namespace salutron
