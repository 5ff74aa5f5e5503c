/*
 * Builds the command tail by joining the arguments, then cutting and upper-casing the result.
 */
#include "console/command_tail.h"

#include "text/ascii.h"

namespace salutron {

std::string commandTailOf(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  // Without arguments, or with blanks alone, nothing is found and the tail is empty.
  std::size_t start = joined.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : upperAscii(joined.substr(start));
}

}  // namespace salutron
