// The command tail made from the program's arguments.
#pragma once

#include <string>
#include <vector>

namespace salutron {

// The arguments joined with one blank each, the blanks at the start skipped
// and the letters a to z upper-cased; every other byte is kept as it is.
std::string commandTailOf(const std::vector<std::string>& arguments);

}  // namespace salutron
