#include "textfile/names.h"

#include "failure/failure.h"
#include "platform/files.h"
#include "text/ascii.h"
#include "textfile/refusals.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

constexpr std::size_t kLongestBase = 8;
constexpr std::size_t kLongestExtension = 3;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes no file name may hold: controls, the eleven punctuation marks the
// host reserves, the wildcards, and separators inside one component.
bool isRefused(char c) {
  // Where char is signed, a byte such as E9h would be negative without the cast and be refused as
  // a control.
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case '*':
    case '?':
    case '\\':
    case '/': return true;
    default: return false;
  }
}

}  // namespace

// Expects a name already refused with kBadFileName: one whose components all pass reaches the last
// message, which is right only because length and ".." are then the causes left.
std::string badNameReason(std::string_view name) {
  std::string_view rest = name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
  while (true) {
    std::size_t separator = rest.find_first_of("\\/");
    std::string_view component = rest.substr(0, separator);
    for (char c : component)
      if (isRefused(c)) return std::string("the character '") + c + "' is not allowed in a name";
    if (component != "." && component != "..") {
      if (!component.empty() && component.front() == '.') return "a name does not begin with a dot";
      std::size_t dot = component.find('.');
      if (dot != std::string_view::npos && component.find('.', dot + 1) != std::string_view::npos)
        return std::string(component) + " holds more than one dot";
      // A ninth character has already opened the extension, so a dot typed after it counts as a
      // second one: GREETINGFILE.TXT has its dot at 12 and fails, ABCDEFGH.TXT has it at 8 and
      // passes.
      if (dot != std::string_view::npos && dot > kLongestBase)
        return std::to_string(dot) + " characters before the dot (names are eight and three)";
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  return "longer than 129 characters in all, with the current directory, or \"..\" above the root";
}

// Needs the colon at index 4, so "SCRN" alone is no device; the text after the colon plays no
// part.
std::optional<DeviceWord> deviceWordOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string word;
  for (char c : name.substr(0, 4)) word += upperAscii(c);
  if (word == "KYBD") return DeviceWord::keyboard;
  if (word == "SCRN") return DeviceWord::screen;
  if (word == "CONS") return DeviceWord::console;
  if (word == "COM1" || word == "COM2") return DeviceWord::serial;
  if (word == "LPT1" || word == "LPT2" || word == "LPT3") return DeviceWord::printer;
  if (word == "PIPE") return DeviceWord::pipe;
  return std::nullopt;
}

// GREETINGFILE becomes GREETING.FIL: the F is the ninth character and brings the dot with it, and
// the last E is dropped. An empty component comes back empty rather than refused, which lets
// doubled separators through.
std::optional<std::string> shortComponent(std::string_view component) {
  for (char c : component)
    if (isRefused(c)) return std::nullopt;
  if (component == "." || component == "..") return std::string(component);
  // ".x", "..x" and "..." are no names.
  if (!component.empty() && component.front() == '.') return std::nullopt;
  std::string shortened;
  std::size_t base = 0;
  std::size_t extension = 0;
  bool inExtension = false;
  for (char c : component) {
    if (c == '.') {
      // True after an inserted dot as well as a typed one.
      if (inExtension) return std::nullopt;
      inExtension = true;
      shortened += '.';
      continue;
    }
    // A ninth character of the base name starts the extension.
    if (!inExtension && base == kLongestBase) {
      inExtension = true;
      shortened += '.';
    }
    if (!inExtension) {
      shortened += upperAscii(c);
      ++base;
    } else if (extension < kLongestExtension) {
      shortened += upperAscii(c);
      ++extension;
    }
  }
  return shortened;
}

std::optional<std::string> currentDirectoryOf(char drive) {
  if (drive != kCurrentDrive) return std::nullopt;
  Result<DirectoryHandle> held = files().workingDirectory();
  if (!held || held->path().empty() || held->path().front() != '/') return std::nullopt;
  const std::string& host = held->path();
  std::string directory;
  for (char c : host.substr(1)) directory += c == '/' ? '\\' : upperAscii(c);
  return directory;
}

namespace {

constexpr std::size_t kRootLength = 3;  // "C:\"

bool fits(const std::string& prepared, std::size_t more) { return prepared.size() + more <= kLongestPreparedName; }

// Where a name starts: its drive's current directory for a relative name,
// the drive's root otherwise; `prepared` ends in a separator after it.
FailureCode startPrepared(char drive, std::string_view& name, std::string& prepared) {
  prepared = {drive, ':', '\\'};
  if (!name.empty() && isSeparator(name.front())) {
    // The root is always written with a backslash; the separators after it
    // stay as they were typed.
    name.remove_prefix(1);
    return 0;
  }
  std::optional<std::string> current = currentDirectoryOf(drive);
  if (!current) return kDeviceUnavailable;
  if (!fits(prepared, current->size())) return kBadFileName;
  prepared += *current;
  if (prepared.back() == '\\') return 0;
  if (!fits(prepared, 1)) return kBadFileName;
  prepared += '\\';
  return 0;
}

// One component, added after the separator that ends `prepared`, and then
// `separator`, the one that followed it as typed (none for the last). ".."
// takes the component before it away; the separator that ended the dots
// goes with them, and at the end of the name the one before them goes
// instead, unless it is the root's.
FailureCode addComponent(std::string_view typed, std::optional<char> separator, std::string& prepared) {
  std::optional<std::string> component = shortComponent(typed);
  if (!component || !fits(prepared, component->size())) return kBadFileName;
  if (*component != "." && *component != "..") {
    prepared += *component;
    if (!separator) return 0;
    if (!fits(prepared, 1)) return kBadFileName;
    prepared += *separator;
    return 0;
  }
  if (*component == "..") {
    if (prepared.size() <= kRootLength) return kBadFileName;
    prepared.pop_back();
    prepared.resize(prepared.find_last_of("\\/") + 1);
  }
  if (!separator && prepared.size() > kRootLength) prepared.pop_back();
  return 0;
}

}  // namespace

PreparedName tryPrepareName(std::string_view name) {
  char drive = kCurrentDrive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upperAscii(name[0]);
    name.remove_prefix(2);
    // "1:" or "?:" names no drive at all.
    if (drive < 'A' || drive > 'Z') return {{}, kDeviceUnavailable};
  }
  std::string prepared;
  if (FailureCode failure = startPrepared(drive, name, prepared)) return {{}, failure};
  for (;;) {
    std::size_t end = name.find_first_of("\\/");
    std::optional<char> separator;
    if (end != std::string_view::npos) separator = name[end];
    if (FailureCode failure = addComponent(name.substr(0, end), separator, prepared)) return {{}, failure};
    if (!separator) return {prepared, 0};
    name.remove_prefix(end + 1);
  }
}

bool onHostDrive(const std::string& prepared) { return prepared.size() >= 3 && prepared[0] == kCurrentDrive; }

NameVerdict judgeName(std::string_view name) {
  PreparedName prepared = tryPrepareName(name);
  if (prepared.failure == kBadFileName) return {prepared.failure, badNameReason(name)};
  if (prepared.failure == 0 && onHostDrive(prepared.name)) return {};
  if (name.size() >= 2 && name[1] == ':' && upperAscii(name[0]) != kCurrentDrive)
    return {kDeviceUnavailable, "no such drive " + std::string{upperAscii(name[0]), ':'} + " (C: is the host's root)"};
  return {kDeviceUnavailable, "the working directory is gone"};
}

std::string prepareName(std::string_view name) {
  PreparedName prepared = tryPrepareName(name);
  if (prepared.failure == kBadFileName) raiseFailure(prepared.failure, std::string(name) + ": " + badNameReason(name));
  if (prepared.failure != 0)
    raiseFailure(prepared.failure,
                 std::string(name) + ": no such drive, or the working directory is gone (C: is the host's root)");
  return prepared.name;
}

}  // namespace salutron
