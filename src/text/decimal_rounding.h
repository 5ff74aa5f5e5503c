#pragma once

#include <cstdlib>

#include <locale.h>

namespace salutron {

// Reads "<digits>e<power>", NUL-terminated, rounded once to the nearest
// double; a value out of range is read as infinity or zero, whichever it
// rounds to. The C library's strtod rounds correctly, read in the "C" locale
// so that the point is "."; unlike the C++ library's from_chars for double,
// it needs no floating-point library linked beside the C library.
inline double readDecimal(const char* text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, c);
}

}  // namespace salutron
