// Fuzzes line reading over arbitrary bytes and name preparation over
// arbitrary names, both on files kept in memory. The first byte picks the
// mode and the block size; a Failure is an expected answer, anything else
// escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "testing/platform/memory_host.h"
#include "textfile/channels.h"
#include "textfile/lines.h"
#include "textfile/names.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// A line never holds 00h or 1Ah (a disk file's data end there), and a CR
// in it always follows an LF.
void checkLine(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    check(line[i] != '\0' && line[i] != '\x1A');
    if (line[i] == '\r') check(i > 0 && line[i - 1] == '\n');
  }
}

void fuzzLines(MemoryFiles& host, std::string_view bytes) {
  host.addFile("/DATA.TXT", std::string(bytes));
  std::size_t dataEnd = std::min(bytes.find('\x1A'), bytes.size());
  std::size_t gathered = 0;
  try {
    openForReading("\\DATA.TXT", 1);
    while (!channelAtEnd(*findChannel(1))) {
      Text line = readLine(1);
      checkLine(line.view());
      gathered += static_cast<std::size_t>(line.length());
      check(gathered <= dataEnd);
    }
    // Once ended, a channel stays ended.
    try {
      readLine(1);
      check(false);
    } catch (const Failure& failure) {
      check(failure.code == 62);
    }
  } catch (const Failure& failure) {
    check(failure.code == 5);  // a line longer than a text holds
  }
  closeAllChannels();
}

void fuzzName(std::string_view name) {
  try {
    Text prepared(prepareName(name));
    std::string_view bytes = prepared.view();
    check(bytes.size() >= 3 && bytes.size() <= 129);
    check(bytes[0] >= 'A' && bytes[0] <= 'Z' && bytes[1] == ':' && bytes[2] == '\\');
    for (char c : bytes) check(c < 'a' || c > 'z');
    // Preparing is idempotent once the drive is given.
    check(Text(prepareName(prepared.view())) == prepared);
  } catch (const Failure& failure) {
    check(failure.code == 64 || failure.code == 68);
  }
}

}  // namespace
}  // namespace salutron

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace salutron;
  if (size == 0 || size > 20000) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemoryFiles host;
  ScopedMemoryFiles installed(host);
  if (data[0] & 1) {
    host.cwd = data[0] & 2 ? "/" : "/home/sysop/board";
    fuzzName(rest);
  } else {
    // Small blocks put line ends and put-backs across block boundaries.
    host.blockSize = data[0] & 0x80 ? 512 : 1 + (data[0] >> 1) % 8;
    fuzzLines(host, rest);
  }
  check(channelTable().empty());
  return 0;
}
