// The searches of the line reader: over a block's bytes, many at a time
// where the processor allows it.
#pragma once

#include <cstddef>

namespace salutron {

// The end of the run of whole lines at `from`: each ends in CR LF, holds no
// CR, LF, 00h, 1Ah or `marker` before its CR, and holds at most `maxLength`
// bytes before it. The unfinished line at the end of [from, stop) is left out.
const char* plainLinesEnd(const char* from, const char* stop, char marker, std::size_t maxLength);

// The first CR, LF, 00h or 1Ah in [from, to), or `to`.
const char* findLineByte(const char* from, const char* to);

}  // namespace salutron
