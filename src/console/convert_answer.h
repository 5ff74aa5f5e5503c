// The value of a console answer to a question that asks for one text value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace salutron {

// Blanks around a plain answer are trimmed; a quoted answer keeps its blanks
// and commas. Nothing when the answer is refused: a comma outside quotes, or
// anything but blanks after the closing quote.
std::optional<std::string> convertTextAnswer(std::string_view answer);

}  // namespace salutron
