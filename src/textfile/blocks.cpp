/*
 * Moves bytes between a channel's buffer and its host file. While reading, count is the number of
 * valid bytes and position the next one to take, and a refill happens once the two meet. While
 * writing, count is the number of bytes waiting, and putBytes calls transferBuffer when they fill
 * the buffer. A failure that releases the channel destroys it, so the caller's reference must not
 * be used afterwards.
 */
#include "textfile/blocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "textfile/refusals.h"

namespace salutron {
namespace {

bool isCharacterDevice(const TextChannel& channel) { return channel.kind != ChannelKind::diskFile; }

// Releases the channel (a replacement's new file removed), then raises.
[[noreturn]] void failReleasing(TextChannel& channel, FailureCode code, FileRefusal refusal) {
  // The detail is built first because dropChannel erases the table entry that holds hostPath.
  std::string detail = hostDetail(channel.hostPath, refusal);
  dropChannel(channel.number);
  raiseFailure(code, detail);
}

}  // namespace

int takeByte(TextChannel& channel) {
  if (!channel.moreToRead) return kEndOfData;
  if (channel.position == channel.count) {
    // Output still held back is sent before the read, which may wait for input.
    if (channel.kind == ChannelKind::pathDevice) flushStandardOutput();
    std::size_t wanted = channel.buffer.size();
    if (channel.leftToRead) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *channel.leftToRead));
    TransferResult result =
        wanted == 0 ? TransferResult{} : files().read(channel.file(), channel.buffer.data(), wanted);
    // Raised before count and position change, so they still meet and a later call tries the read
    // again.
    if (result.refusal != FileRefusal::none)
      raiseFailure(transferFailure(result.refusal, isCharacterDevice(channel)),
                   hostDetail(channel.hostPath, result.refusal));
    if (channel.leftToRead) *channel.leftToRead -= result.count;
    channel.count = result.count;
    channel.position = 0;
    if (channel.count == 0) {
      channel.moreToRead = false;
      return kEndOfData;
    }
  }
  auto byte = static_cast<unsigned char>(channel.buffer[channel.position]);
  // The position stays on the mark, and moreToRead makes later calls return at the top.
  if (byte == kEndOfFileMark && channel.kind == ChannelKind::diskFile) {
    channel.moreToRead = false;
    return kEndOfData;
  }
  ++channel.position;
  return byte;
}

// Valid once after a take that returned a byte: a refill starts again at position 0, with nothing
// before it.
void putBackByte(TextChannel& channel) {
  --channel.position;  // the byte just taken is still in the buffer
}

void putBytes(TextChannel& channel, std::string_view bytes) {
  // Declared out here because bytes may view it until the loop ends.
  std::string filtered;
  if (channel.kind == ChannelKind::pathDevice &&
      bytes.find(static_cast<char>(kEndOfFileMark)) != std::string_view::npos) {
    filtered.assign(bytes);
    std::erase(filtered, static_cast<char>(kEndOfFileMark));
    bytes = filtered;
  }
  while (!bytes.empty()) {
    if (channel.count == channel.buffer.size()) transferBuffer(channel, false);
    // With a 512-byte buffer holding 510, five bytes go in as 2, a transfer, then 3.
    std::size_t room = std::min(bytes.size(), channel.buffer.size() - channel.count);
    std::memcpy(channel.buffer.data() + channel.count, bytes.data(), room);
    channel.count += room;
    bytes.remove_prefix(room);
  }
}

void transferBuffer(TextChannel& channel, bool closing) {
  bool device = isCharacterDevice(channel);
  bool releaseOnRefusal = closing || channel.replacement.has_value();
  // Done before the test for an empty buffer, so closing a channel that was never written to still
  // empties the file.
  if (channel.cutAtFirstWrite) {
    channel.cutAtFirstWrite = false;
    FileRefusal cut = files().cutHere(channel.file());
    if (cut != FileRefusal::none) {
      channel.count = 0;
      FailureCode code = transferFailure(cut, device);
      if (releaseOnRefusal) failReleasing(channel, code, cut);
      raiseFailure(code, hostDetail(channel.hostPath, cut));
    }
  }
  if (channel.count == 0) return;
  std::size_t handed = channel.count;
  // Cleared before the write, so bytes of a refused transfer are not sent again by a later one.
  channel.count = 0;
  TransferResult result = files().write(channel.file(), channel.buffer.data(), handed);
  if (result.refusal == FileRefusal::none && result.count == handed) return;
  // A full medium shows itself as a short write, or as a refusal once
  // nothing more fits: either way the channel is given up.
  if (result.refusal == FileRefusal::none || result.refusal == FileRefusal::diskFull ||
      result.refusal == FileRefusal::fileSizeLimit)
    failReleasing(channel, device ? kDeviceIoError : kDiskFull,
                  result.refusal == FileRefusal::fileSizeLimit ? result.refusal : FileRefusal::diskFull);
  FailureCode code = transferFailure(result.refusal, device);
  if (releaseOnRefusal) failReleasing(channel, code, result.refusal);
  raiseFailure(code, hostDetail(channel.hostPath, result.refusal));
}

}  // namespace salutron
