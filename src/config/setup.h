// The set-up dialogue: three questions, then the configuration file.
#pragma once

namespace salutron {

void runSetup();

}  // namespace salutron
