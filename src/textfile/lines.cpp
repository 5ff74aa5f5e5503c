// Lines: reading them with their line ends, the end test, writing them.
#include <string>

#include "textfile/blocks.h"
#include "textfile/channels.h"
#include "textfile/devices.h"
#include "textfile/refusals.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

TextChannel& openChannelNumbered(int number) {
  TextChannel* channel = isValidChannelNumber(number) ? findChannel(number) : nullptr;
  if (channel == nullptr) raiseFailure(kBadFileNumber);
  return *channel;
}

// A line longer than a text can hold stops being gathered here: making the
// text of it raises the failure for over-long text.
void append(std::string& line, int byte) {
  line += static_cast<char>(byte);
  if (line.size() > static_cast<std::size_t>(kMaxTextLength)) Text{line};
}

}  // namespace

Text readLine(int number, Where where) {
  SiteScope scope(where);
  TextChannel& channel = openChannelNumbered(number);
  if (channel.direction == Direction::writing) raiseFailure(kInputPastEnd);
  int byte = takeByte(channel);
  if (byte == kEndOfData) raiseFailure(kInputPastEnd);
  std::string line;
  while (byte != kEndOfData) {
    if (byte == '\r') {
      // The line feed of CR LF goes with it; a named device ends at the CR.
      if (channel.kind == ChannelKind::namedDevice) break;
      int next = takeByte(channel);
      if (next != kEndOfData && next != '\n') putBackByte(channel, static_cast<unsigned char>(next));
      break;
    }
    if (byte == '\n') {
      // Line feeds belong to the line, and so does the byte after them,
      // even a carriage return; only 00h is dropped there too.
      do {
        append(line, byte);
        byte = takeByte(channel);
      } while (byte == '\n');
      if (byte == kEndOfData) break;
      if (byte != 0) append(line, byte);
    } else if (byte != 0) {
      append(line, byte);
    }
    byte = takeByte(channel);
  }
  return Text(line);
}

bool atEnd(int number, Where where) {
  SiteScope scope(where);
  TextChannel& channel = openChannelNumbered(number);
  if (channel.direction == Direction::writing) raiseFailure(kBadFileMode);
  if (channel.kind == ChannelKind::namedDevice) raiseFailure(kIllegalFunctionCall);
  if (!channel.dataMayRemain) return true;
  int byte = takeByte(channel);
  if (byte == kEndOfData) return true;
  putBackByte(channel, static_cast<unsigned char>(byte));
  return false;
}

void writeLine(int number, const Text& text, Where where) {
  SiteScope scope(where);
  TextChannel& channel = openChannelNumbered(number);
  if (channel.direction == Direction::reading) raiseFailure(kBadFileMode);
  if (channel.kind == ChannelKind::namedDevice) {
    sendLineToDevice(channel, text.view());
    return;
  }
  putBytes(channel, text.view());
  putBytes(channel, "\r\n");
  if (channel.kind == ChannelKind::pathDevice) transferBuffer(channel, false);
}

}  // namespace salutron
