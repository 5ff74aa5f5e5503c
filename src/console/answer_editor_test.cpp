/*
 * Feeds sequences of keys to applyKey and compares the answer, the cursor, the insert mode and the
 * outcome of the last key with what a table row expects. One table covers editing by single bytes,
 * the other editing by UTF-8 characters, and one test runs both through the same loop. Every row
 * brings its own starting state, so rows do not depend on each other or on their order. Cursor
 * positions are byte indexes in both tables, also where a key moves over a whole character. A last
 * test fixes the state a new editor starts in.
 */
#include "console/answer_editor.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

// The cast keeps a byte above 0x7f from turning negative. The text of the key stays empty, unlike
// in typed().
Key ch(char byte) { return Key{KeyKind::character, static_cast<unsigned char>(byte), {}}; }
Key k(KeyKind kind) { return Key{kind, 0, {}}; }

struct EditCase {
  const char* name;
  // Written as answer, cursor, insertMode, utf8. What a row leaves out keeps its default, so
  // {"abc", 1, false} edits by bytes and {} is an empty answer in overwrite mode.
  AnswerEditor start;
  std::vector<Key> keys;
  std::string answer;
  std::size_t cursor;
  bool insertMode;
  // Outcomes of earlier keys are not compared. In "254 takes one more" the `y` shows only in the
  // answer, and `refused` belongs to the `z` after it.
  EditOutcome last;  // the outcome of the last key
};

using K = KeyKind;
using O = EditOutcome;

// GCC 12 at -O2 takes the strings of these long tables of cases for values
// used uninitialized, or copied over themselves, which they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// As long as kMaxAnswerLength allows; k255.substr(1) is the 254 bytes that leave room for one
// more.
const std::string k255(255, 'x');

// Tab writes blanks up to the next multiple of eight: from 3 it writes five and stops at 8. In
// overwrite mode they replace what is there, so "abcdefghij" at 2 loses c to h and keeps "ij".
// From 250 it would end at 256, past the limit, and nothing is written at all. Over a full answer
// at 240 it replaces eight bytes and keeps the last seven, so the length stays 255.
std::vector<EditCase> editCases() {
  // The words of "one two  three" start at 0, 4 and 9, and the word moves stop there or at the
  // answer's ends. Backspace at the start removes the byte under the cursor instead of doing
  // nothing. Erase empties the answer but keeps the insert mode. Enter leaves the cursor where it
  // is, while break and end of input move it to the end.
  return {
      {"typing extends", {}, {ch('a'), ch('b')}, "ab", 2, false, O::edited},
      {"overwrite replaces", {"abc", 1, false}, {ch('X')}, "aXc", 2, false, O::edited},
      {"overwrite at the end extends", {"abc", 3, false}, {ch('d')}, "abcd", 4, false, O::edited},
      {"insert pushes on", {"abc", 1, true}, {ch('X')}, "aXbc", 2, true, O::edited},
      {"insert toggles",
       {"abc", 1, false},
       {k(K::toggleInsert), ch('X'), k(K::toggleInsert), ch('Y')},
       "aXYc",
       3,
       false,
       O::edited},
      {"full answer refuses at the end", {k255, 255, false}, {ch('y')}, k255, 255, false, O::refused},
      {"full answer still overwrites", {k255, 0, false}, {ch('y')}, "y" + k255.substr(1), 1, false, O::edited},
      {"full answer refuses insert", {k255, 0, true}, {ch('y')}, k255, 0, true, O::refused},
      {"254 takes one more",
       {k255.substr(1), 254, false},
       {ch('y'), ch('z')},
       k255.substr(1) + "y",
       255,
       false,
       O::refused},
      {"backspace", {"abc", 2, false}, {k(K::backspace)}, "ac", 1, false, O::edited},
      {"backspace at the end", {"abc", 3, false}, {k(K::backspace), k(K::backspace)}, "a", 1, false, O::edited},
      {"backspace at the start takes the byte under the cursor",
       {"abc", 0, false},
       {k(K::backspace)},
       "bc",
       0,
       false,
       O::edited},
      {"backspace on nothing", {}, {k(K::backspace)}, "", 0, false, O::edited},
      {"tab from the start", {}, {k(K::tab)}, "        ", 8, false, O::edited},
      {"tab to the next multiple of eight", {"abc", 3, false}, {k(K::tab), ch('d')}, "abc     d", 9, false, O::edited},
      {"tab at a multiple of eight", {"12345678", 8, false}, {k(K::tab)}, "12345678        ", 16, false, O::edited},
      {"tab overwrites in overwrite mode", {"abcdefghij", 2, false}, {k(K::tab)}, "ab      ij", 8, false, O::edited},
      {"tab inserts in insert mode", {"abcd", 2, true}, {k(K::tab)}, "ab      cd", 8, true, O::edited},
      {"tab past the limit is refused whole",
       {std::string(250, 'x'), 250, false},
       {k(K::tab)},
       std::string(250, 'x'),
       250,
       false,
       O::refused},
      {"tab up to 248",
       {std::string(240, 'x'), 240, false},
       {k(K::tab)},
       std::string(240, 'x') + "        ",
       248,
       false,
       O::edited},
      {"tab over a full answer",
       {k255, 240, false},
       {k(K::tab)},
       k255.substr(0, 240) + "        " + k255.substr(0, 7),
       248,
       false,
       O::edited},
      {"left and right", {"abc", 1, false}, {k(K::left), k(K::left), k(K::right)}, "abc", 1, false, O::edited},
      {"right stops at the end", {"ab", 2, false}, {k(K::right)}, "ab", 2, false, O::edited},
      {"home and end", {"abc", 1, false}, {k(K::end)}, "abc", 3, false, O::edited},
      {"home", {"abc", 2, false}, {k(K::home)}, "abc", 0, false, O::edited},
      {"word left", {"one two  three", 14, false}, {k(K::wordLeft)}, "one two  three", 9, false, O::edited},
      {"word left twice",
       {"one two  three", 11, false},
       {k(K::wordLeft), k(K::wordLeft)},
       "one two  three",
       4,
       false,
       O::edited},
      {"word left from inside the first word",
       {"one two", 2, false},
       {k(K::wordLeft), k(K::wordLeft)},
       "one two",
       0,
       false,
       O::edited},
      {"word right", {"one two  three", 0, false}, {k(K::wordRight)}, "one two  three", 4, false, O::edited},
      {"word right over blanks",
       {"one two  three", 5, false},
       {k(K::wordRight)},
       "one two  three",
       9,
       false,
       O::edited},
      {"word right to the end", {"one two", 5, false}, {k(K::wordRight)}, "one two", 7, false, O::edited},
      {"delete", {"abc", 1, false}, {k(K::deleteChar)}, "ac", 1, false, O::edited},
      {"delete at the end", {"abc", 3, false}, {k(K::deleteChar)}, "abc", 3, false, O::edited},
      {"erase", {"abc", 2, true}, {k(K::erase), ch('z')}, "z", 1, true, O::edited},
      {"ignored key", {"abc", 1, false}, {k(K::ignored)}, "abc", 1, false, O::edited},
      {"enter", {"abc", 1, false}, {k(K::enter)}, "abc", 1, false, O::finished},
      {"break moves to the end", {"abc", 1, false}, {k(K::breakRun)}, "abc", 3, false, O::breakRun},
      {"end of input moves to the end", {"abc", 0, false}, {k(K::endOfInput)}, "abc", 3, false, O::endOfInput},
  };
}

// A character as the keyboard delivers it under UTF-8: the whole sequence as text, with its first
// byte in the byte field.
Key typed(const std::string& text) { return Key{KeyKind::character, static_cast<unsigned char>(text[0]), text}; }

// kE is two bytes long and kSun three, which explains the cursors below: the end of "caf" + kE is
// 5, and so is the end of kSun + kE.
const std::string kE = "\xc3\xa9";        // é
const std::string kSun = "\xe6\x97\xa5";  // 日

// Under UTF-8 a sequence is one character; a byte that is no character of
// UTF-8 is one on its own. The limit counts bytes.
std::vector<EditCase> utf8Cases() {
  // Two bytes short of the limit: kE fits exactly (255), kSun would make 256 and is refused
  // without any of its bytes being taken.
  const std::string x253(253, 'x');
  // In "a broken sequence is bytes", 0xc3 would open a two-byte sequence but `b` cannot continue
  // it, so each left moves one byte, 3 to 2 to 1. Its literal is split because `b` is a hex digit
  // and would join the escape. Tab counts kSun and `a` as two characters and adds six blanks,
  // which puts the cursor at byte 4 + 6 = 10. The last row turns utf8 off: two lefts go from 5 to
  // 3, and `Y` replaces only the first byte of kE.
  return {
      {"left left then overwrite",
       {"caf" + kE, 5, false, true},
       {k(K::left), k(K::left), ch('Y')},
       "caY" + kE,
       3,
       false,
       O::edited},
      {"overwrite a character with a byte", {"a" + kSun + "b", 1, false, true}, {ch('x')}, "axb", 2, false, O::edited},
      {"overwrite a byte with a character",
       {"abc", 1, false, true},
       {typed(kSun)},
       "a" + kSun + "c",
       4,
       false,
       O::edited},
      {"backspace takes the whole character",
       {kSun + kE, 5, false, true},
       {k(K::backspace)},
       kSun,
       3,
       false,
       O::edited},
      {"backspace at the start", {kE + "a", 0, false, true}, {k(K::backspace)}, "a", 0, false, O::edited},
      {"delete takes the whole character", {"a" + kSun, 1, false, true}, {k(K::deleteChar)}, "a", 1, false, O::edited},
      {"right over a character", {kSun + "a", 0, false, true}, {k(K::right)}, kSun + "a", 3, false, O::edited},
      {"a broken sequence is bytes",
       {"a\xc3"
        "b",
        3, false, true},
       {k(K::left), k(K::left)},
       "a\xc3"
       "b",
       1,
       false,
       O::edited},
      {"tab counts characters", {kSun + "a", 4, false, true}, {k(K::tab)}, kSun + "a      ", 10, false, O::edited},
      {"a character crossing 255 is refused whole",
       {x253, 253, false, true},
       {typed(kSun)},
       x253,
       253,
       false,
       O::refused},
      {"a character up to 255 is taken", {x253, 253, false, true}, {typed(kE)}, x253 + kE, 255, false, O::edited},
      {"other locales: one byte",
       {"caf" + kE, 5, false, false},
       {k(K::left), k(K::left), ch('Y')},
       "cafY\xa9",
       4,
       false,
       O::edited},
  };
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(AnswerEditorTest, EveryKey) {
  std::vector<EditCase> cases = editCases();
  for (const auto& c : utf8Cases()) cases.push_back(c);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since applyKey changes the editor it is given and the row is const.
    AnswerEditor editor = c.start;
    EditOutcome outcome = EditOutcome::edited;
    // Each key overwrites the outcome, so the one left after the loop is the last key's.
    for (const Key& key : c.keys) outcome = applyKey(editor, key);
    EXPECT_EQ(editor.answer, c.answer);
    EXPECT_EQ(editor.cursor, c.cursor);
    EXPECT_EQ(editor.insertMode, c.insertMode);
    EXPECT_EQ(outcome, c.last);
  }
}

// The rows that start from {} rely on these defaults.
TEST(AnswerEditorTest, StartsEmptyInOverwriteMode) {
  AnswerEditor editor;
  EXPECT_EQ(editor.answer, "");
  EXPECT_EQ(editor.cursor, 0u);
  EXPECT_FALSE(editor.insertMode);
}

}  // namespace
}  // namespace salutron
