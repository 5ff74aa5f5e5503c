// The fast copy of plain lines (copyLinesUntil, which moves whole runs of
// CR LF lines in one piece) against the line rules taken one line at a time
// (readLineInto and writeLine): the same bytes must give the same marked
// lines, the same output and the same failure. The first byte picks the
// block size and the marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "failure/codes.h"
#include "failure/failure.h"
#include "testing/platform/memory_host.h"
#include "textfile/channels.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

struct Outcome {
  std::vector<std::string> marked;  // the lines that held the marker
  std::string output;               // the bytes written, up to any failure
  FailureCode failure = 0;

  bool operator==(const Outcome&) const = default;
};

void copyFast(char marker, Outcome& outcome) {
  Text line;
  while (copyLinesUntil(1, 2, marker, line)) {
    outcome.marked.emplace_back(line.view());
    writeLine(2, line);
  }
}

void copyLineByLine(char marker, Outcome& outcome) {
  Text line;
  for (;;) {
    try {
      readLineInto(1, line);
    } catch (const Failure& failure) {
      if (failure.code == kInputPastEnd) return;
      throw;
    }
    if (line.view().find(marker) != std::string_view::npos) outcome.marked.emplace_back(line.view());
    writeLine(2, line);
  }
}

Outcome copyThrough(void (*copy)(char, Outcome&), std::string_view bytes, std::size_t blockSize, char marker) {
  MemoryFiles host;
  host.blockSize = blockSize;
  host.addFile("/IN.TXT", std::string(bytes));
  ScopedMemoryFiles installed(host);
  Outcome outcome;
  try {
    openForReading("\\IN.TXT", 1);
    openForWriting("\\OUT.TXT", 2);
    copy(marker, outcome);
    closeChannel(1);
    closeChannel(2);
  } catch (const Failure& failure) {
    outcome.failure = failure.code;
    closeAllChannels();
  }
  if (host.exists("/OUT.TXT")) outcome.output = host.node("/OUT.TXT").bytes;
  return outcome;
}

}  // namespace
}  // namespace salutron

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salutron;
  if (size == 0 || size > 20000) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Small blocks put line ends and whole runs across block boundaries.
  std::size_t blockSize = data[0] & 0x80 ? 512 : 1 + (data[0] & 0x3F);
  char marker = data[0] & 0x40 ? '@' : '\n' + (data[0] & 0x07);
  if (copyThrough(copyFast, bytes, blockSize, marker) != copyThrough(copyLineByLine, bytes, blockSize, marker))
    std::abort();
  if (!channelTable().empty()) std::abort();
  return 0;
}
