// The block searches against byte-by-byte statements of the same rules, at
// every length and offset, so that each byte lands at every place of a vector.
#include "textfile/lines_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace salutron {
namespace {

constexpr char kMarker = '@';

// The run of whole CR LF lines, line by line, before the first 00h, 1Ah or marker.
std::size_t plainLinesReference(std::string bytes, std::size_t maxLength) {
  bytes = bytes.substr(0, bytes.find_first_of(std::string("\0\x1A@", 3)));
  std::size_t line = 0;
  for (;;) {
    std::size_t cr = bytes.find('\r', line);
    if (cr == std::string::npos || cr + 1 == bytes.size() || bytes[cr + 1] != '\n') return line;
    if (cr - line > maxLength || bytes.find('\n', line) < cr) return line;
    line = cr + 2;
  }
}

std::size_t firstLineByteReference(const std::string& bytes) {
  std::size_t at = bytes.find_first_of(std::string("\r\n\0\x1A", 4));
  return at == std::string::npos ? bytes.size() : at;
}

// Checks both searches on `bytes` placed at each offset of an aligned buffer.
void checkEveryOffset(const std::string& bytes, std::size_t maxLength) {
  for (std::size_t offset = 0; offset < 64; ++offset) {
    std::vector<char> storage(offset + bytes.size() + 1);
    char* from = storage.data() + offset;
    std::memcpy(from, bytes.data(), bytes.size());
    const char* stop = from + bytes.size();
    ASSERT_EQ(plainLinesEnd(from, stop, kMarker, maxLength) - from, plainLinesReference(bytes, maxLength))
        << "offset " << offset << " length " << bytes.size();
    ASSERT_EQ(findLineByte(from, stop) - from, firstLineByteReference(bytes))
        << "offset " << offset << " length " << bytes.size();
  }
}

TEST(LinesSearchTest, AgreesWithTheLineRulesAtEveryPlaceOfAVector) {
  // Lines of every length up to two windows, each followed by a byte that
  // matters at every position of the bytes after it.
  const std::string specials[] = {"\r", "\n", std::string(1, '\0'), "\x1A", "@", "\r\r\n", "\n\r\n"};
  for (std::size_t length = 0; length <= 130; ++length) {
    std::string lines;
    for (int i = 0; i < 3; ++i) lines += std::string(length, 'a' + i) + "\r\n";
    checkEveryOffset(lines, 32767);
    checkEveryOffset(lines.substr(0, lines.size() - 1), 32767);  // the last LF missing
    for (const std::string& special : specials) {
      for (std::size_t at = 0; at <= lines.size(); at += 7) {
        std::string marked = lines;
        marked.insert(at, special);
        checkEveryOffset(marked, 32767);
      }
    }
  }
}

TEST(LinesSearchTest, NoHitAndShortSizes) {
  for (std::size_t length = 0; length <= 70; ++length) {
    checkEveryOffset(std::string(length, 'x'), 32767);
    checkEveryOffset(std::string(length, 'x') + "\r\n", 32767);
  }
}

TEST(LinesSearchTest, ALineOverTheLimitEndsTheRun) {
  for (std::size_t limit : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 100u}) {
    for (std::size_t length = 0; length <= 140; length += 3) {
      std::string lines = "ab\r\n" + std::string(length, 'y') + "\r\nc\r\n";
      checkEveryOffset(lines, limit);
    }
  }
}

}  // namespace
}  // namespace salutron
