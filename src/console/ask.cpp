// askText: the question, the answer editor and the value of the answer.
#include <optional>
#include <string>

#include "console/answer_echo.h"
#include "console/answer_editor.h"
#include "console/console.h"
#include "console/console_state.h"
#include "console/convert_answer.h"
#include "console/plain_echo.h"
#include "console/printing.h"
#include "failure/codes.h"
#include "failure/messages.h"

namespace salutron {
namespace {

// Raw mode for as long as an answer is typed, however the typing ends; the
// set-up keeps it from the console's start to its last answer as well.
class RawKeys {
 public:
  explicit RawKeys(KeyInput& keys) : keys_(keys) { keys_.beginKeys(); }
  ~RawKeys() { keys_.endKeys(); }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

 private:
  KeyInput& keys_;
};

// Keys typed at a terminal that standard output shares but cannot draw on.
bool echoesPlainly(const Console& console) {
  return console.state.stdinIsConsole && console.devices.stdoutIsPlainTerminal && !console.devices.display;
}

// Why redirected answers ran out, as far as the answers read tell.
std::string endOfAnswersDetail(const ConsoleState& s) {
  std::string detail = "standard input: ended before the answer asked for";
  if (s.answerRefused)
    return detail +
           " (an answer was refused with Redo from start, and the next line was its retry: an answer"
           " holding a comma belongs in double quotes)";
  if (s.answersEnded == 0) return detail + " (answers end in CR LF; a line feed alone ends none)";
  return detail + " (the set-up reads three answers, one a line)";
}

// The answer editor from the first key to Enter. The typing is shown on the
// display unless both standard handles are redirected, or plainly on a
// terminal without a display.
std::string readAnswer(Console& console, AnswerEcho shown) {
  const ConsoleState& s = console.state;
  bool echo = console.devices.display != nullptr && (s.stdinIsConsole || s.stdoutIsConsole);
  bool plain = echoesPlainly(console);
  PlainEcho plainShown;
  AnswerEditor editor;
  editor.utf8 = utf8Of(console);
  KeyInput& keys = *console.devices.keys;
  RawKeys raw(keys);
  KeyReader reader(keys, editor.utf8);
  for (;;) {
    Key key = reader.next();
    if (key.kind == KeyKind::suspend) {
      // At a terminal the answer is drawn again once the run is continued.
      keys.suspend();
      continue;
    }
    if (key.kind == KeyKind::displayChanged) {
      displayChanged(console, shown);
      if (echo) showAnswer(console, shown, editor);
      continue;
    }
    EditOutcome outcome = applyKey(editor, key);
    if (outcome == EditOutcome::finished) editor.cursor = editor.answer.size();
    if (echo) showAnswer(console, shown, editor);
    if (plain) showPlainAnswer(console, plainShown, editor);
    switch (outcome) {
      case EditOutcome::edited: break;
      case EditOutcome::refused: soundBell(); break;
      case EditOutcome::finished: ++console.state.answersEnded; return editor.answer;
      case EditOutcome::breakRun: keys.discardTypeAhead(); raiseFailure(kBreakCode);
      case EditOutcome::endOfInput:
        // A terminal's input never ends but when its line is lost.
        if (console.state.stdinIsConsole)
          raiseFailure(kDeviceIoError, "standard input: the terminal hung up before the answer was ended");
        raiseFailure(kInputPastEnd, endOfAnswersDetail(console.state));
    }
  }
}

// Once Enter is pressed the answer ends its row, on standard output and on the
// display.
void endAnswerRow(Console& console, const std::string& answer) {
  ConsoleState& s = console.state;
  // The echo drew it: the display's lines hold it from now on.
  if (console.devices.display && (s.stdinIsConsole || s.stdoutIsConsole)) s.drawn.open += answer;
  if (s.stdoutIsConsole) {
    displayLineEnd(console);
  } else {
    if (!echoesPlainly(console)) writeRedirectedBytes(console, answer);  // else shown already
    writeRedirectedLineEnd(console);
    if (s.stdinIsConsole && console.devices.display) displayLineEnd(console);
  }
  flushDisplay(console);
}

void printMessageLine(Console& console, std::string_view text) {
  printBytes(console, text);
  printLineEnd(console);
}

}  // namespace

Text askText(const Text& question, Where where) {
  SiteScope scope(where);
  Console& console = activeConsole();
  for (;;) {
    std::string prompt = std::string(question.view()) + "? ";
    int row = console.state.cursorRow;
    int column = console.state.cursorColumn;
    printBytes(console, prompt);
    flushDisplay(console);
    std::string answer = readAnswer(console, startEcho(console, prompt, row, column));
    endAnswerRow(console, answer);
    if (std::optional<std::string> value = convertTextAnswer(answer)) {
      // The answer trap: no room to store the value asks again.
      try {
        return Text(*value);
      } catch (const Failure& failure) {
        printLineEnd(console);
        printBytes(console, failureMessage(failure.code));
      }
    }
    console.state.answerRefused = true;
    printLineEnd(console);
    printMessageLine(console, *lookupMessage(kRedoFromStart));
    flushDisplay(console);
  }
}

}  // namespace salutron
