#include "console/plain_echo.h"

#include <gtest/gtest.h>

#include "testing/console/fake_console.h"

namespace salutron {
namespace {

struct EchoCase {
  const char* shown;
  std::size_t shownCursor;
  const char* answer;
  std::size_t cursor;
  const char* written;
};

// From what the terminal shows to the new answer, with characters, blanks
// and backspaces only.
TEST(PlainEchoTest, WritesOnlyWhatChanged) {
  const EchoCase cases[] = {
      {"", 0, "5", 1, "5"},                        // typed at the end
      {"12", 2, "12", 2, ""},                      // nothing changed
      {"5x", 2, "5", 1, "\b\b5 \b"},               // backspace at the end
      {"abc", 3, "abc", 1, "\b\b\babc\b\b"},       // cursor moved left
      {"abc", 1, "aXc", 2, "\baXc\b"},             // overwritten in the middle
      {"abcd", 4, "", 0, "\b\b\b\b    \b\b\b\b"},  // erased
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    testing::FakeConsole fake(true, false, false);
    PlainEcho echo{c.shown, c.shownCursor};
    AnswerEditor editor;
    editor.answer = c.answer;
    editor.cursor = c.cursor;
    showPlainAnswer(fake.console, echo, editor);
    EXPECT_EQ(fake.output.out, c.written);
    EXPECT_EQ(echo.shown, c.answer);
    EXPECT_EQ(echo.cursor, c.cursor);
  }
}

}  // namespace
}  // namespace salutron
