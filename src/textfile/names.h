// Names: device words, the preparation of a path name into its full
// upper-case 8.3 form, and the drive mapping onto the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "failure/failure.h"

namespace salutron {

inline constexpr std::size_t kLongestPreparedName = 129;
inline constexpr char kCurrentDrive = 'C';

enum class DeviceWord { keyboard, screen, console, serial, printer, pipe };

// The device a name such as "SCRN:" or "com1:9600,N,8" names, if any.
std::optional<DeviceWord> deviceWordOf(std::string_view name);

// One component in its 8.3 form, upper-cased: at most eight characters of
// base name and three of extension. "." and ".." come back as they are;
// nothing when the component holds a refused character or a wrong dot.
std::optional<std::string> shortComponent(std::string_view component);

// The full prepared name, "C:\DIR\FILE.EXT", or the failure that refuses
// the name: 64 for a bad name, 68 for a drive without a current directory.
// Nothing is raised, so that a mere look-up can use it.
struct PreparedName {
  std::string name;
  FailureCode failure = 0;
};
PreparedName tryPrepareName(std::string_view name);

// The same, raising the failure.
std::string prepareName(std::string_view name);

// Why a name that tryPrepareName refused with 64 is no name, for standard error.
std::string badNameReason(std::string_view name);

// Whether a prepared name's drive is one the host has: C, its root.
bool onHostDrive(const std::string& prepared);

// What keeps a name from ever being opened, known without a look at the
// host's files: 64 for a bad name, 68 for a drive the host lacks; 0 when it
// may be opened. `reason` in plain words ("the character '+' is not allowed
// in a name", "no such drive E: (C: is the host's root)").
struct NameVerdict {
  FailureCode failure = 0;
  std::string reason;
};
NameVerdict judgeName(std::string_view name);

// The current directory of a drive, upper-cased, with backslashes and
// without the leading one ("TMP\BOARD"; "" at the root); nothing for a
// drive that has none. Drive C is the host's root directory.
std::optional<std::string> currentDirectoryOf(char drive);

}  // namespace salutron
