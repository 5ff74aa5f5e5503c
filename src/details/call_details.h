// The values substituted for the tokens of one generation run.
#pragma once

#include "text/text.h"

namespace salutron {

struct CallDetails {
  Text greetingText;
  Text numberText;
  // clockText is not held here: it is formed afresh for every template line
  // that asks for it (formClockText).
};

}  // namespace salutron
