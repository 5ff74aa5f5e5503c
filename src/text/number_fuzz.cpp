// Fuzz target: the number reader and writer and the text operations over
// arbitrary bytes. Failures the rules allow are expected; anything else (a
// crash, undefined behaviour, a result outside the rules) stops the run.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <algorithm>
#include <string>
#include <string_view>

#include "text/number.h"
#include "text/text.h"

namespace {

using namespace salutron;

// Aborting makes a broken rule look like a crash to the fuzzer and, unlike assert, still works
// when NDEBUG is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

void fuzzNumber(std::string_view bytes) {
  bool overflowed = false;
  double value = 0;
  try {
    value = parseNumber(Text(bytes));
  } catch (const Failure& failure) {
    // After a 13 `value` is still 0, so the checks below go on with zero; only an overflow returns
    // early.
    check(failure.code == 6 || failure.code == 13);
    overflowed = failure.code == 6;
  }
  if (overflowed) return;
  check(std::isfinite(value));
  Text written = formatDouble(value);
  // The longest double form takes 23 bytes: sign, digit, point, 15 digits and an exponent like
  // "D-324".
  check(written.length() >= 2 && written.length() <= 24);
  // A negative zero, as "-1E-400" gives, is not below zero and so expects the blank.
  check(written.at(0) == (value < 0 ? '-' : ' '));
  // Sixteen digits read back lie within a rounding of the value.
  double back = parseNumber(written);
  check(back == value || std::fabs(back - value) <= std::fabs(value) * 1e-15);
  // Converting a double beyond the float range would be undefined behaviour.
  if (std::fabs(value) <= std::numeric_limits<float>::max()) {
    Text single = formatSingle(static_cast<float>(value));
    check(single.length() >= 2 && single.length() <= 14);
  }
}

void fuzzText(std::string_view bytes) {
  if (bytes.size() < 3) return;
  // Read as signed, so negative counts and starts are tried too.
  int count = static_cast<std::int8_t>(bytes[0]);
  int start = static_cast<std::int8_t>(bytes[1]);
  // Three bytes are parameters, so `split` runs from 0 to the payload's full length: 8 bytes leave
  // 5, and modulo 6 gives 0 to 5.
  std::size_t split = static_cast<unsigned char>(bytes[2]) % (bytes.size() - 2);
  Text a(bytes.substr(3, split));
  Text b(bytes.substr(3 + split));
  try {
    Text joined = concatText(a, b);
    check(joined.length() == a.length() + b.length());
    // Positions count from 1, and 0 means not found; an empty text is found at 1 except in another
    // empty text.
    check(findText(joined, a) == (a.empty() && joined.empty() ? 0 : 1));
    std::int32_t at = findText(a, b);
    check(at >= 0 && at <= a.length());
    if (at > 0) check(a.view().substr(at - 1, b.length()) == b.view());
    Ordering order = compareText(a, b);
    check((order == Ordering::equal) == (a.view() == b.view()));
    check(compareText(b, a) == (order == Ordering::less      ? Ordering::greater
                                : order == Ordering::greater ? Ordering::less
                                                             : Ordering::equal));
    if (count >= 0) {
      check(leftPart(a, count).length() == std::min<std::int32_t>(count, a.length()));
      check(rightPart(a, count).length() == std::min<std::int32_t>(count, a.length()));
    }
    check(trimLeading(a).length() <= a.length());
    check(trimTrailing(a).length() <= a.length());
    // The overwrite works in place, so `a` keeps the length to compare with.
    Text target = a;
    overwriteAt(target, start, count, b);
    check(target.length() == a.length());
    Text padding = repeatChar(count, b);
    check(padding.length() == count);
  } catch (const Failure& failure) {
    check(failure.code == 5 || failure.code == 14);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Longer inputs are skipped, so both parts and their concatenation stay within a text's limit.
  if (bytes.size() > salutron::kMaxTextLength) return 0;
  fuzzNumber(bytes);
  fuzzText(bytes);
  return 0;
}
