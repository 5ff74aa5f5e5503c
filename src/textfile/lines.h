// The end test of the line copy (copyLinesUntil), on a channel being read.
#pragma once

#include "textfile/channels.h"

namespace salutron {

// Whether the channel's data are at their end. Raises 54 for a channel being
// written and 5 for a named device, whose lines are never read.
bool channelAtEnd(TextChannel& channel);

}  // namespace salutron
