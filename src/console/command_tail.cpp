#include "console/command_tail.h"

namespace salutron {

std::string commandTailOf(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  std::size_t start = joined.find_first_not_of(' ');
  std::string tail = start == std::string::npos ? std::string() : joined.substr(start);
  for (char& byte : tail) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return tail;
}

}  // namespace salutron
