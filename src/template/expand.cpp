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
  // One working copy, its storage kept from line to line; each token found
  // moves only the bytes behind it.
  static std::string result;
  result.assign(line.view());
  replaceFirst(result, "@GREETING@", details.greetingText.view());
  if (result.find("@TIME@") != std::string::npos) replaceFirst(result, "@TIME@", formClockText().view());
  replaceFirst(result, "@NUMBER@", details.numberText.view());
  return Text(result);
}

void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details) {
  openForReading(templateName, kTemplateChannel);
  openForWriting(outputName, kOutputChannel);
  Text line;
  // Lines without "@" hold no token: they are copied as they are.
  while (copyLinesUntil(kTemplateChannel, kOutputChannel, '@', line))
    writeLine(kOutputChannel, expandLine(line, details));
  closeChannel(kTemplateChannel);
  closeChannel(kOutputChannel);
}

}  // namespace salutron
