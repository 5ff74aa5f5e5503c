// Closing channels, one or all.
#include <vector>

#include "textfile/blocks.h"
#include "textfile/channels.h"
#include "textfile/refusals.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

// Every path out of here releases the channel before a failure is raised,
// so that closing all channels always comes to an end.
void closeOne(int number, bool abandonReplacement) {
  TextChannel* channel = findChannel(number);
  if (channel == nullptr) return;
  bool writesPath = channel->direction == Direction::writing && channel->kind != ChannelKind::namedDevice;
  if (writesPath) {
    // A replacement left open when the run ends was broken off: the old
    // file stays.
    if (channel->replacement && abandonReplacement) {
      dropChannel(number);
      return;
    }
    transferBuffer(*channel, true);
    if (channel->replacement) {
      FileRefusal refusal = files().commitReplacement(std::move(*channel->replacement));
      std::string detail = hostDetail(channel->hostPath, refusal);
      releaseChannel(number);
      if (refusal != FileRefusal::none) raiseFailure(commitFailure(refusal), detail);
      return;
    }
  }
  bool device = channel->kind == ChannelKind::pathDevice;
  std::string path = channel->hostPath;
  FileRefusal refusal = dropChannel(number);
  // Some file systems tell only at the close that the data did not fit.
  if (writesPath && refusal != FileRefusal::none)
    raiseFailure(transferFailure(refusal, device), hostDetail(path, refusal));
}

}  // namespace

void closeChannel(int number, Where where) {
  SiteScope scope(where);
  closeOne(number, false);
}

void abandonReplacements() {
  std::vector<int> replacing;
  for (const auto& [number, channel] : channelTable())
    if (channel.replacement) replacing.push_back(number);
  for (int number : replacing) dropChannel(number);
}

void closeAllChannels() {
  while (!channelTable().empty()) closeOne(channelTable().begin()->first, true);
}

}  // namespace salutron
