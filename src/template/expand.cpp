#include "template/expand.h"

#include "details/greeting.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr int kTemplateChannel = 1;
constexpr int kOutputChannel = 2;

}  // namespace

Text substituteToken(const Text& line, const Text& token, const Text& value) {
  std::int32_t p = findText(line, token);
  std::int32_t n = textLength(token);
  return concatText(concatText(leftPart(line, p - 1), value),
                    rightPart(line, textLength(line) - p - n + 1));
}

Text expandLine(const Text& line, const CallDetails& details) {
  Text result = line;
  if (findText(result, "@GREETING@") != 0)
    result = substituteToken(result, "@GREETING@", details.greetingText);
  if (findText(result, "@TIME@") != 0) result = substituteToken(result, "@TIME@", formClockText());
  if (findText(result, "@NUMBER@") != 0)
    result = substituteToken(result, "@NUMBER@", details.numberText);
  return result;
}

void expandTemplate(const Text& templateName, const Text& outputName, const CallDetails& details) {
  openForReading(templateName, kTemplateChannel);
  openForWriting(outputName, kOutputChannel);
  while (!atEnd(kTemplateChannel)) {
    writeLine(kOutputChannel, expandLine(readLine(kTemplateChannel), details));
  }
  closeChannel(kTemplateChannel);
  closeChannel(kOutputChannel);
}

}  // namespace salutron
