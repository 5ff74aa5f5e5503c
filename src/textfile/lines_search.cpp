#include "textfile/lines_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textfile/blocks.h"

namespace salutron {
namespace {

bool stopsRun(char c, char marker) { return c == '\0' || c == static_cast<char>(kEndOfFileMark) || c == marker; }

// Byte by byte from a line's start: the search where there are no vectors,
// and a line that may pass the limit.
const char* plainLinesEndBytewise(const char* lineStart, const char* stop, char marker, std::size_t maxLength) {
  for (const char* at = lineStart; at < stop; ++at) {
    if (*at == '\n' || stopsRun(*at, marker)) return lineStart;
    if (*at != '\r') continue;
    if (at + 1 == stop || at[1] != '\n' || static_cast<std::size_t>(at - lineStart) > maxLength) return lineStart;
    ++at;
    lineStart = at + 1;
  }
  return lineStart;
}

bool isLineByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte == '\r' || byte == '\n' || byte == 0 || byte == kEndOfFileMark;
}

}  // namespace

#if defined(__SSE2__)

// Where the carriage returns, the line feeds and the bytes that stop a run
// (00h, 1Ah, the marker) of 64 bytes lie, one bit a byte.
struct LineEndMasks {
  std::uint64_t crs;
  std::uint64_t lfs;
  std::uint64_t stops;
};

LineEndMasks lineEndMasksOf(const char* bytes, char marker) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndOfFileMark));
  const __m128i wanted = _mm_set1_epi8(marker);
  LineEndMasks masks{0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t{16} * part));
    auto crs = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
    auto lfs = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, mark)),
                                _mm_cmpeq_epi8(chunk, wanted));
    auto stops = static_cast<std::uint16_t>(_mm_movemask_epi8(stop));
    masks.crs |= static_cast<std::uint64_t>(crs) << (16 * part);
    masks.lfs |= static_cast<std::uint64_t>(lfs) << (16 * part);
    masks.stops |= static_cast<std::uint64_t>(stops) << (16 * part);
  }
  return masks;
}

// 64 bytes at a time: in a run of CR LF lines the line feeds sit exactly one
// place after the carriage returns, so one comparison of the two masks checks
// every line end of the window, without a branch per line.
const char* plainLinesEnd(const char* from, const char* stop, char marker, std::size_t maxLength) {
  constexpr std::size_t kWindow = 64;
  const char* lineStart = from;
  std::uint64_t carriedCr = 0;  // the previous window ended in a CR
  for (const char* at = from; at < stop; at += kWindow) {
    // A line that may pass the limit inside this window is left to the bytewise check.
    if (static_cast<std::size_t>(at + kWindow - 1 - lineStart) > maxLength)
      return plainLinesEndBytewise(lineStart, stop, marker, maxLength);
    auto left = static_cast<std::size_t>(stop - at);
    LineEndMasks masks;
    if (left >= kWindow) {
      masks = lineEndMasksOf(at, marker);
    } else {
      // The last bytes, padded with a byte that is neither CR nor LF: a CR
      // at the very end then misses its LF, as it should.
      char last[kWindow];
      std::memset(last, ' ', kWindow);
      std::memcpy(last, at, left);
      masks = lineEndMasksOf(last, marker);
      masks.stops |= ~std::uint64_t{0} << left;
    }
    bool ends = masks.stops != 0;
    if (ends) {
      // Only the bytes before the first stop count; a CR just before it
      // misses its LF.
      std::uint64_t before = (std::uint64_t{1} << std::countr_zero(masks.stops)) - 1;
      masks.crs &= before;
      masks.lfs &= before;
    }
    std::uint64_t expected = (masks.crs << 1) | carriedCr;
    if (masks.lfs != expected) {
      // The lines up to the first misplaced byte are whole; the run ends at
      // the start of the line holding it.
      std::uint64_t before = masks.lfs & ((std::uint64_t{1} << std::countr_zero(masks.lfs ^ expected)) - 1);
      return before == 0 ? lineStart : at + std::bit_width(before);
    }
    if (masks.lfs != 0) lineStart = at + std::bit_width(masks.lfs);
    if (ends) return lineStart;
    carriedCr = masks.crs >> 63;
  }
  return lineStart;
}

const char* findLineByte(const char* from, const char* to) {
  constexpr std::ptrdiff_t kWidth = 16;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndOfFileMark));
  const char* at = from;
  for (; to - at >= kWidth; at += kWidth) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)),
                                _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, mark)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + std::countr_zero(mask);
  }
  while (at < to && !isLineByte(*at)) ++at;
  return at;
}

#else

const char* plainLinesEnd(const char* from, const char* stop, char marker, std::size_t maxLength) {
  return plainLinesEndBytewise(from, stop, marker, maxLength);
}

const char* findLineByte(const char* from, const char* to) {
  while (from < to && !isLineByte(*from)) ++from;
  return from;
}

#endif

}  // namespace salutron
