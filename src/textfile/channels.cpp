#include "textfile/channels.h"

#include "platform/device_modes.h"

namespace salutron {
namespace {

// The run's channels: the program names its open files by number wherever
// it is, as a BASIC program does, so the numbers have one table for the run.
std::map<int, TextChannel> table;

}  // namespace

std::map<int, TextChannel>& channelTable() { return table; }

bool isValidChannelNumber(int number) { return number >= kLowestChannel && number <= kHighestChannel; }

TextChannel* findChannel(int number) {
  auto found = table.find(number);
  return found == table.end() ? nullptr : &found->second;
}

TextChannel& addChannel(TextChannel channel) {
  // Read before the channel is moved into the table.
  int number = channel.number;
  return table.insert_or_assign(number, std::move(channel)).first->second;
}

void releaseChannel(int number) { table.erase(number); }

FileRefusal dropChannel(int number) {
  TextChannel* channel = findChannel(number);
  if (channel == nullptr) return FileRefusal::none;
  FileRefusal refusal = FileRefusal::none;
  if (channel->replacement) {
    files().abandonReplacement(std::move(*channel->replacement));
  } else if (channel->device == NamedDevice::keyboard) {
    deviceModes().restoreModes(kStandardInputNumber);
  } else {
    refusal = files().close(std::move(channel->handle));
  }
  releaseChannel(number);
  return refusal;
}

}  // namespace salutron
