// Bytes as the display shows them: which bytes form one character and how
// many cells it takes, and where a run of characters lands on rows of a
// given width. Under a UTF-8 locale one UTF-8 sequence is one character
// (wcwidth gives its cells); otherwise one byte is one character and one cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace salutron {

// The bytes of the character that starts at `at`: a whole UTF-8 sequence when
// `utf8` and one is there, else 1.
std::size_t characterLength(std::string_view bytes, std::size_t at, bool utf8);
// Where the character that ends at `at` starts (0 stays 0).
std::size_t previousCharacter(std::string_view bytes, std::size_t at, bool utf8);

struct Glyph {
  std::size_t begin = 0;  // the character's bytes
  std::size_t size = 1;
  int width = 1;      // cells: 0 (combining), 1 or 2
  std::string cells;  // what is sent for it: its bytes, or '?' for a
                      // control byte or a byte that is no character
};

std::vector<Glyph> glyphsOf(std::string_view bytes, bool utf8);

struct Cell {
  int row = 1;
  int column = 1;  // may stand one past the last column at the end of a run
};

// The cells of the glyphs printed from `start`: a glyph that does not fit on
// the rest of a row starts the next one. `end` is where printing would go on.
struct Placement {
  std::vector<Cell> cells;
  Cell end;
};
Placement place(const std::vector<Glyph>& glyphs, Cell start, int columns);

}  // namespace salutron
