// The values substituted for the tokens of one generation run.
#pragma once

#include "text/text.h"

namespace salutron {

struct CallDetails {
  // All three from the call's one reading of the clock, taken under the
  // lock, as the stored time is: one call, one moment.
  Text greetingText;
  Text clockText;
  Text numberText;
};

}  // namespace salutron
