// Reading numbers from text and writing them as text.
#pragma once

#include "text/text.h"

namespace salutron {

// Decimal form (with "E"/"D" exponent) or radix form ("&H", "&O", "&");
// raises 13 for a "%" or "&" suffix that does not fit, then 6 for a decimal
// value beyond the double range.
double parseNumber(const Text& text, Where where = Where::current());

// A sign character ("-" or a blank), then the value in at most 7 (single) or
// 16 (double) significant digits, in plain form or with an "E" / "D" exponent.
Text formatSingle(float value, Where where = Where::current());
Text formatDouble(double value, Where where = Where::current());

}  // namespace salutron
