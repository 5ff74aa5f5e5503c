#pragma once

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <locale.h>

namespace salutron {

// Reads "<digits>e<power>", NUL-terminated at `end`, rounded once to the
// nearest double. A value out of range is either reported as such or read
// as infinity or zero, whichever it rounds to.

#if defined(__cpp_lib_to_chars)
inline std::errc readDecimalByFromChars(const char* text, const char* end, double& value) {
  return std::from_chars(text, end, value).ec;
}
#endif

// For a C++ library without from_chars for double (libc++ 14): the C
// library's strtod rounds correctly as well, read in the "C" locale so that
// the point is ".".
inline std::errc readDecimalByStrtod(const char* text, double& value) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  value = strtod_l(text, nullptr, c);
  return std::errc{};
}

inline std::errc readDecimal(const char* text, const char* end, double& value) {
#if defined(__cpp_lib_to_chars)
  return readDecimalByFromChars(text, end, value);
#else
  (void)end;
  return readDecimalByStrtod(text, value);
#endif
}

}  // namespace salutron
