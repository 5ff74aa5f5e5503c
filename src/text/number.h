// Reading numbers from text and writing them as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "text/text.h"

namespace salutron {

// A number read from the front of a text, without raising: its value, or
// the failure that reading it raises and why in plain words; and how many
// bytes of the text it took, its type mark and the blanks around it
// included (what follows is not part of the number).
struct NumberReading {
  double value = 0.0;
  FailureCode failure = 0;  // 13 for a type mark that does not fit, else 6 beyond the double range
  std::string reason;       // "the type mark % fits only ..."
  std::size_t used = 0;
};

// Decimal form (with "E"/"D" exponent) or radix form ("&H", "&O", "&").
NumberReading readNumber(std::string_view text);

// The same, raising its failure with the text and the reason as its detail
// ("5.5%: the type mark % fits only ...").
double parseNumber(const Text& text, Where where = Where::current());

// A sign character ("-" or a blank), then the value in at most 7 (single) or
// 16 (double) significant digits, in plain form or with an "E" / "D" exponent.
Text formatSingle(float value, Where where = Where::current());
Text formatDouble(double value, Where where = Where::current());

}  // namespace salutron
