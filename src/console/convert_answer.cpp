/*
 * Turns a typed answer into its text value by its first non-blank byte: a quote leads to the
 * quoted rules, anything else to the plain ones.
 */
#include "console/convert_answer.h"

namespace salutron {

std::optional<std::string> convertTextAnswer(std::string_view answer) {
  std::size_t at = answer.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::string();
  if (answer[at] == '"') {
    std::size_t close = answer.find('"', at + 1);
    if (close == std::string_view::npos) return std::string(answer.substr(at + 1));
    std::size_t rest = answer.find_first_not_of(' ', close + 1);
    if (rest != std::string_view::npos) return std::nullopt;
    return std::string(answer.substr(at + 1, close - at - 1));
  }
  std::size_t comma = answer.find(',', at);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view value = answer.substr(at);
  // The value starts with a non-blank, so the search finds one: "42   " gives index 1 and length
  // 2.
  return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

}  // namespace salutron
