#include "console/cells.h"

#include <cwchar>

namespace salutron {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of a well-formed sequence at `at` and its length; length 0
// when none starts there.
std::size_t decode(std::string_view bytes, std::size_t at, char32_t& point) {
  auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(bytes[at + i]);
    if (!isContinuation(byte)) return 0;
    point = (point << 6) | (byte & 0x3F);
  }
  // Overlong forms, surrogates and points past Unicode's last are no characters.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::size_t characterLength(std::string_view bytes, std::size_t at, bool utf8) {
  char32_t point;
  std::size_t length = utf8 ? decode(bytes, at, point) : 0;
  return length == 0 ? 1 : length;
}

std::size_t previousCharacter(std::string_view bytes, std::size_t at, bool utf8) {
  // From the start, so that the characters are the same whichever way they
  // are walked.
  std::size_t start = 0;
  for (std::size_t next = 0; next < at; next += characterLength(bytes, next, utf8)) start = next;
  return start;
}

std::vector<Glyph> glyphsOf(std::string_view bytes, bool utf8) {
  std::vector<Glyph> glyphs;
  for (std::size_t at = 0; at < bytes.size();) {
    Glyph glyph;
    glyph.begin = at;
    char32_t point = static_cast<unsigned char>(bytes[at]);
    std::size_t length = utf8 ? decode(bytes, at, point) : 0;
    if (length > 0) {
      glyph.size = length;
      int width = wcwidth(static_cast<wchar_t>(point));
      if (width >= 0) {
        glyph.width = width;
        glyph.cells = std::string(bytes.substr(at, length));
      }
    } else if (point >= 0x20 && point != 0x7F && !(utf8 && point >= 0x80)) {
      glyph.cells = std::string(bytes.substr(at, 1));
    }
    // A control byte, a character that cannot be shown, or a byte that is no
    // character of UTF-8 sent as it stands would move the terminal's cursor
    // behind the model's back.
    if (glyph.cells.empty()) glyph.cells = std::string(1, '?');
    at += glyph.size;
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

Placement place(const std::vector<Glyph>& glyphs, Cell start, int columns) {
  Placement placement;
  Cell at = start;
  for (const Glyph& glyph : glyphs) {
    if (glyph.width > 0 && at.column + glyph.width - 1 > columns && at.column > 1) {
      ++at.row;
      at.column = 1;
    }
    placement.cells.push_back(at);
    at.column += glyph.width;
  }
  placement.end = at;
  return placement;
}

}  // namespace salutron
