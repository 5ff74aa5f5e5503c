// The generation run: the program's main job.
#pragma once

#include "app/program.h"

namespace salutron {

void runGenerate(const OutputNames& names);

}  // namespace salutron
