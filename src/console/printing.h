// Printing on whichever face standard output has: the display model (rows,
// columns, the cursor kept here) or redirected standard output (bytes, the
// output column).
#pragma once

#include <string_view>

#include "console/console_state.h"

namespace salutron {

// Display: bytes into the cells at the cursor, continuing on the next row
// when a row is full; a control byte shows as '?'.
void displayBytes(Console& console, std::string_view bytes);
// Display: the cursor to column 1 of the next row, scrolling the text area
// up when it stands on the area's last row.
void displayLineEnd(Console& console);

// Redirected standard output: the bytes as they stand, and CR LF.
void writeRedirectedBytes(Console& console, std::string_view bytes);
void writeRedirectedLineEnd(Console& console);

// On whichever face standard output has: bytes (a carriage return makes a
// line end) and the line end.
void printBytes(Console& console, std::string_view bytes);
void printLineEnd(Console& console);

// The cursor column used by the room check of printLine.
int printColumn(const Console& console);

}  // namespace salutron
