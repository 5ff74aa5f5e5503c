// Entry, mode selection and usage check.
#pragma once

#include "text/text.h"

namespace salutron {

struct OutputNames {
  Text first;   // output of the .bbs template
  Text second;  // output of the .ans template
};

enum class Mode { setup, usage, generate };

struct ModeChoice {
  Mode mode;
  OutputNames names;  // for generate only
};

// Chooses the mode from the command tail: "/INIT" anywhere wins; otherwise
// the tail must split at its first blank into two non-empty names.
ModeChoice chooseMode(const Text& tail);

// Clears the screen, prints the banner and runs the chosen mode. Returns the
// exit status: 0 after set-up or generation, 2 after the usage failure.
int runProgram();

}  // namespace salutron
