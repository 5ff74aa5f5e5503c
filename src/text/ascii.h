// ASCII case: only a-z change, whatever the host's locale says; every other
// byte stays as it is.
#pragma once

#include <string>

namespace salutron {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr unsigned char upperAscii(unsigned char c) {
  return static_cast<unsigned char>(upperAscii(static_cast<char>(c)));
}

inline std::string upperAscii(std::string text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

}  // namespace salutron
