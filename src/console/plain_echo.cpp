/*
 * Works out the characters, blanks and backspaces that turn the line the terminal shows into the
 * editor's answer. PlainEcho carries the shown text and cursor from call to call, so it must be
 * updated after each write.
 */
#include "console/plain_echo.h"

#include "console/cells.h"

namespace salutron {
namespace {

std::size_t columnsOf(std::string_view text, bool utf8) {
  std::size_t columns = 0;
  for (const Glyph& glyph : glyphsOf(text, utf8)) columns += static_cast<std::size_t>(glyph.width);
  return columns;
}

}  // namespace

void showPlainAnswer(Console& console, PlainEcho& echo, const AnswerEditor& editor) {
  const std::string& answer = editor.answer;
  bool utf8 = utf8Of(console);
  std::string out;
  bool typedAtEnd = echo.cursor == echo.shown.size() && editor.cursor == answer.size() &&
                    answer.compare(0, echo.shown.size(), echo.shown) == 0;
  if (typedAtEnd) {
    out = answer.substr(echo.shown.size());
  } else {
    // Backspaces count columns, not bytes, since a UTF-8 character may take several bytes.
    out.assign(columnsOf(std::string_view(echo.shown).substr(0, echo.cursor), utf8), '\b');
    out += answer;
    std::size_t shownColumns = columnsOf(echo.shown, utf8);
    std::size_t columns = columnsOf(answer, utf8);
    // Blanks cover what a longer old answer leaves behind: from "abcd" to "", four blanks, then
    // four backspaces.
    std::size_t cover = shownColumns > columns ? shownColumns - columns : 0;
    out.append(cover, ' ');
    out.append(cover + columnsOf(std::string_view(answer).substr(editor.cursor), utf8), '\b');
  }
  if (!out.empty()) {
    console.devices.output->write(out);
    checkOutput(console);
  }
  echo.shown = answer;
  echo.cursor = editor.cursor;
}

}  // namespace salutron
