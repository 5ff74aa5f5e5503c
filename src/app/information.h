// The two command lines every Linux tool answers, which neither the set-up
// nor a call takes: --help and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salutron {

// The text to print for exactly one argument "--help" or "--version";
// nothing for every other command line.
std::optional<std::string> informationFor(const std::vector<std::string_view>& arguments, std::string_view version);

}  // namespace salutron
