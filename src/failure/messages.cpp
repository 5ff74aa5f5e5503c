/*
 * Keeps the texts in one constant table of id and text pairs, which lookupMessage searches from
 * the top. failureMessage turns a failure code into an id, looks it up and falls back to the
 * kUnprintableError entry, so its caller gets a text whatever the code.
 */
#include "failure/messages.h"

#include <array>
#include <utility>

namespace salutron {
namespace {

constexpr std::array<std::pair<std::uint16_t, std::string_view>, 30> kMessages{{
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
}};

}  // namespace

std::optional<std::string_view> lookupMessage(std::uint16_t id) {
  for (const auto& [key, text] : kMessages) {
    if (key == id) return text;
  }
  return std::nullopt;
}

std::string_view failureMessage(std::uint16_t code) {
  // Codes 1 to 255 move up by 0x1000: 53 (0x35) becomes 0x1035, "File not found". Zero and codes
  // above 255 are looked up unchanged, so 0x800D finds "*Break*".
  std::uint16_t id = (code >= 1 && code <= 255) ? static_cast<std::uint16_t>(kFailureMessages + code) : code;
  if (auto text = lookupMessage(id)) return *text;
  // Dereferenced without a check, so the table must keep its 0x10FF entry.
  return *lookupMessage(kUnprintableError);
}

}  // namespace salutron
