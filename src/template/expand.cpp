#include "template/expand.h"

#include <string>
#include <string_view>

#include "details/greeting.h"
#include "failure/codes.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr int kTemplateChannel = 1;
constexpr int kOutputChannel = 2;

// The first `token` in `line` replaced by `value`, in place; false when the
// line holds no such token. Raises as a text does when the line grows past
// what a text can hold, located at the stage's replacement.
bool replaceFirst(std::string& line, std::string_view token, std::string_view value,
                  Where where = Where::current()) {
  SiteScope scope(where);
  std::size_t at = line.find(token);
  if (at == std::string::npos) return false;
  if (line.size() - token.size() + value.size() > static_cast<std::size_t>(kMaxTextLength))
    raiseFailure(kIllegalFunctionCall);
  line.replace(at, token.size(), value);
  return true;
}

}  // namespace

Text substituteToken(const Text& line, const Text& token, const Text& value) {
  std::string result(line.view());
  replaceFirst(result, token.view(), value.view());
  return Text(result);
}

Text expandLine(const Text& line, const CallDetails& details) {
  // One working copy; each token found moves only the bytes behind it.
  std::string result(line.view());
  replaceFirst(result, "@GREETING@", details.greetingText.view());
  if (result.find("@TIME@") != std::string::npos) replaceFirst(result, "@TIME@", formClockText().view());
  replaceFirst(result, "@NUMBER@", details.numberText.view());
  return Text(result);
}

void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details) {
  openForReading(templateName, kTemplateChannel);
  openForWriting(outputName, kOutputChannel);
  Text line;
  while (!atEnd(kTemplateChannel)) {
    readLineInto(kTemplateChannel, line);
    // A line without "@" holds no token: one search, and no copy of it.
    if (line.view().find('@') == std::string_view::npos)
      writeLine(kOutputChannel, line);
    else
      writeLine(kOutputChannel, expandLine(line, details));
  }
  closeChannel(kTemplateChannel);
  closeChannel(kOutputChannel);
}

}  // namespace salutron
