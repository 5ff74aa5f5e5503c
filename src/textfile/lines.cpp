// Lines: reading them with their line ends, the end test, writing them.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "textfile/blocks.h"
#include "textfile/channels.h"
#include "textfile/devices.h"
#include "textfile/lines.h"
#include "textfile/lines_search.h"
#include "textfile/refusals.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

TextChannel& openChannelNumbered(int number) {
  TextChannel* channel = isValidChannelNumber(number) ? findChannel(number) : nullptr;
  if (channel == nullptr) raiseFailure(kBadFileNumber);
  return *channel;
}

// The bytes of one line kept so far: once they pass what a text can hold, the
// line fails as an over-long text does. A byte 00h is dropped and counts for
// nothing, so it can never make a line too long.
struct LineBytes {
  std::string& kept;
  const std::string& hostPath;

  void take(std::string_view bytes) {
    kept.append(bytes);
    checkLength();
  }
  void dropNul() {}
  void checkLength() const {
    if (kept.size() <= static_cast<std::size_t>(kMaxTextLength)) return;
    std::string detail = (hostPath.empty() ? "input" : hostPath) + ": a line longer than 32767 bytes";
    // Line feeds belong to the line: a file whose lines end in LF alone reads as one.
    if (kept.find('\n') != std::string::npos)
      detail +=
          " (its lines end in LF alone, so it reads as one line: convert it to CR LF with"
          " sed -i 's/\\r\\?$/\\r/' FILE)";
    raiseFailure(kIllegalFunctionCall, detail);
  }
};

void takeOne(LineBytes& line, int byte) {
  char c = static_cast<char>(byte);
  line.take(std::string_view(&c, 1));
}

// Line feeds belong to the line, and so does the byte after them, even a
// carriage return; only 00h is dropped there too. False at the end of data.
bool takeLineFeeds(TextChannel& channel, LineBytes& line, int byte) {
  do {
    takeOne(line, byte);
    byte = takeByte(channel);
  } while (byte == '\n');
  if (byte == kEndOfData) return false;
  if (byte != 0)
    takeOne(line, byte);
  else
    line.dropNul();
  return true;
}

// A path device's line, one byte at a time.
void readDeviceLine(TextChannel& channel, LineBytes& line) {
  int byte = takeByte(channel);
  while (byte != kEndOfData) {
    if (byte == '\r') {
      int next = takeByte(channel);
      if (next != kEndOfData && next != '\n') putBackByte(channel);
      return;
    }
    if (byte == '\n') {
      if (!takeLineFeeds(channel, line, byte)) return;
    } else if (byte != 0) {
      takeOne(line, byte);
    } else {
      line.dropNul();
    }
    byte = takeByte(channel);
  }
}

// A disk file's line: each run of ordinary bytes is found in the block and
// taken in one copy; the bytes that matter go through takeByte.
void readDiskLine(TextChannel& channel, LineBytes& line) {
  for (;;) {
    if (channel.position == channel.count) {
      int byte = takeByte(channel);  // the next block
      if (byte == kEndOfData) return;
      putBackByte(channel);
    }
    const char* block = channel.buffer.data();
    std::size_t from = channel.position;
    auto to = static_cast<std::size_t>(findLineByte(block + from, block + channel.count) - block);
    if (to > from) line.take(std::string_view(block + from, to - from));
    channel.position = to;
    if (to == channel.count) continue;
    int byte = takeByte(channel);
    if (byte == kEndOfData) return;  // 1Ah
    if (byte == 0) {
      line.dropNul();
    } else if (byte == '\r') {
      int next = takeByte(channel);  // its LF may open the next block
      if (next != kEndOfData && next != '\n') putBackByte(channel);
      return;
    } else if (!takeLineFeeds(channel, line, byte)) {
      return;
    }
  }
}

// The line's storage, kept for the next line.
std::string& lineStorage() {
  static std::string storage;
  storage.clear();
  return storage;
}

// The run of whole ordinary lines at the front of a disk file's block: each
// ends in CR LF and holds none of LF, 00h, 1Ah or `marker` before its CR, and
// no more than a text can. Read and written by the line rules, such a line
// comes out as the very bytes that went in, so the run is copied as it is.
// Returns the run's length.
std::size_t plainRunLength(const TextChannel& channel, char marker) {
  const char* block = channel.buffer.data();
  const char* from = block + channel.position;
  return static_cast<std::size_t>(
      plainLinesEnd(from, block + channel.count, marker, static_cast<std::size_t>(kMaxTextLength)) - from);
}

// The checks and the work of readLineInto and writeLine, for callers that
// already hold a scope. Lines are never read from a named device (the
// keyboard): a template named so fails at the end test, before a read.
void readChannelLine(TextChannel& channel, Text& line) {
  if (channel.direction == Direction::writing) raiseFailure(kInputPastEnd);
  if (channel.kind == ChannelKind::namedDevice) raiseFailure(kIllegalFunctionCall);
  int byte = takeByte(channel);
  if (byte == kEndOfData)
    raiseFailure(kInputPastEnd,
                 (channel.hostPath.empty() ? "input" : channel.hostPath) + ": ended before the line asked for");
  putBackByte(channel);
  LineBytes bytes{lineStorage(), channel.hostPath};
  if (channel.kind == ChannelKind::diskFile)
    readDiskLine(channel, bytes);
  else
    readDeviceLine(channel, bytes);
  line.assign(bytes.kept);
}

void writeChannelLine(TextChannel& channel, std::string_view text) {
  if (channel.direction == Direction::reading) raiseFailure(kBadFileMode);
  if (channel.kind == ChannelKind::namedDevice) {
    sendLineToDevice(channel, text);
    return;
  }
  putBytes(channel, text);
  putBytes(channel, "\r\n");
  if (channel.kind == ChannelKind::pathDevice) transferBuffer(channel, false);
}

}  // namespace

bool channelAtEnd(TextChannel& channel) {
  if (channel.direction == Direction::writing) raiseFailure(kBadFileMode);
  if (channel.kind == ChannelKind::namedDevice) raiseFailure(kIllegalFunctionCall);
  if (!channel.moreToRead) return true;
  int byte = takeByte(channel);
  if (byte == kEndOfData) return true;
  putBackByte(channel);
  return false;
}

bool atEnd(int number, Where where) {
  SiteScope scope(where);
  return channelAtEnd(openChannelNumbered(number));
}

void readLineInto(int number, Text& line, Where where) {
  SiteScope scope(where);
  readChannelLine(openChannelNumbered(number), line);
}

Text readLine(int number, Where where) {
  SiteScope scope(where);
  Text line;
  readLineInto(number, line);
  return line;
}

void writeLine(int number, const Text& text, Where where) {
  SiteScope scope(where);
  writeChannelLine(openChannelNumbered(number), text.view());
}

bool copyLinesUntil(int from, int to, char marker, Text& line, Where where) {
  SiteScope scope(where);
  TextChannel& source = openChannelNumbered(from);
  TextChannel* target = nullptr;  // looked up once a line is to be written
  while (!channelAtEnd(source)) {
    if (target == nullptr) target = &openChannelNumbered(to);
    if (source.kind == ChannelKind::diskFile && target->kind == ChannelKind::diskFile &&
        target->direction == Direction::writing) {
      std::size_t run = plainRunLength(source, marker);
      if (run > 0) {
        putBytes(*target, std::string_view(source.buffer.data() + source.position, run));
        source.position += run;
        continue;
      }
    }
    readChannelLine(source, line);
    // The call goes on, but the caller's screen will not look as drawn.
    if (!source.lineFeedsNoted && line.view().find('\n') != std::string_view::npos) {
      source.lineFeedsNoted = true;
      noteOnStandardError("salutron: warning: " + (source.hostPath.empty() ? "the template" : source.hostPath) +
                          ": lines end in LF alone, so they were read as one (template lines end in CR LF:"
                          " sed -i 's/\\r\\?$/\\r/' FILE converts it)\n");
    }
    if (line.view().find(marker) != std::string_view::npos) return true;
    writeChannelLine(*target, line.view());
  }
  return false;
}

}  // namespace salutron
