#include "template/expand.h"

#include <string>
#include <string_view>

#include "failure/codes.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr int kTemplateChannel = 1;
constexpr int kOutputChannel = 2;

// The `length` bytes of `line` at `at` replaced by `value`, in place. Raises
// as a text does when the line grows past what a text can hold, located at
// the stage's replacement.
void replaceAt(std::string& line, std::size_t at, std::size_t length, std::string_view value,
               Where where = Where::current()) {
  SiteScope scope(where);
  if (line.size() - length + value.size() > static_cast<std::size_t>(kMaxTextLength))
    raiseFailure(kIllegalFunctionCall, openHostPath(kTemplateChannel) +
                                           ": a line grows past 32767 bytes once its tokens are replaced (shorten it)");
  line.replace(at, length, value);
}

// The first `token` in `line` replaced by `value`; false when the line holds
// no such token.
bool replaceFirst(std::string& line, std::string_view token, std::string_view value, Where where = Where::current()) {
  std::size_t at = line.find(token);
  if (at == std::string::npos) return false;
  replaceAt(line, at, token.size(), value, where);
  return true;
}

}  // namespace

// Each token found moves only the bytes behind it.
void expandLine(const Text& line, const CallDetails& details, std::string& work, Text& expanded) {
  work.assign(line.view());
  replaceFirst(work, "@GREETING@", details.greetingText.view());
  replaceFirst(work, "@TIME@", details.clockText.view());
  replaceFirst(work, "@NUMBER@", details.numberText.view());
  expanded.assign(work);
}

void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details) {
  openForReading(templateName, kTemplateChannel);
  openForWriting(outputName, kOutputChannel);
  Text line;
  Text expanded;
  std::string work;
  // Lines without "@" hold no token: they are copied as they are.
  while (copyLinesUntil(kTemplateChannel, kOutputChannel, '@', line)) {
    expandLine(line, details, work, expanded);
    writeLine(kOutputChannel, expanded);
  }
  closeChannel(kTemplateChannel);
  closeChannel(kOutputChannel);
}

}  // namespace salutron
