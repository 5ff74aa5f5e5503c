#include "textfile/resolve.h"

#include <algorithm>
#include <optional>

#include "failure/failure.h"
#include "platform/files.h"
#include "platform/host_path.h"
#include "text/ascii.h"
#include "textfile/names.h"
#include "textfile/refusals.h"

namespace salutron {
namespace {

// "A." names the file A: a dot with no extension after it adds nothing to
// the name.
std::string withoutEmptyExtension(std::string name) {
  if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos) name.pop_back();
  return name;
}

std::vector<std::string> componentsOf(const std::string& prepared) {
  std::string_view rest(prepared);
  rest.remove_prefix(std::min<std::size_t>(3, rest.size()));  // past "C:\"
  return partsOf(rest, "\\/");
}

// The entry that stands for `component` among `names`, which are in byte
// order; "" when none does.
std::string matchSorted(const std::vector<std::string>& names, const std::string& component) {
  std::string wanted = withoutEmptyExtension(component);
  for (const std::string& name : names)
    if (name == wanted) return name;
  for (const std::string& name : names)
    if (upperAscii(name) == wanted) return name;
  for (const std::string& name : names) {
    std::optional<std::string> shortened = shortComponent(name);
    if (shortened && withoutEmptyExtension(*shortened) == wanted) return name;
  }
  return {};
}

struct Step {
  std::string written;   // as the program was given it; "" when not known
  std::string prepared;  // upper case, 8.3
};

// Where a walk starts: a directory the call holds and its host path.
struct Start {
  DirectoryHandle directory;
  std::string path = "/";
};

Start atTheRoot() { return Start{files().root(), "/"}; }

// Where the walk starts and the components it takes from there: a relative
// written name starts in the directory the call was started in, as the host
// spells it.
bool planWalk(const std::string& prepared, std::string_view written, Start& start, std::vector<Step>& steps) {
  std::vector<std::string> preparedParts = componentsOf(prepared);
  if (written.empty()) {
    start = atTheRoot();
    for (std::string& part : preparedParts) steps.push_back({{}, std::move(part)});
    return true;
  }
  if (written.size() >= 2 && written[1] == ':') written.remove_prefix(2);
  bool absolute = !written.empty() && (written.front() == '\\' || written.front() == '/');
  if (absolute) {
    start = atTheRoot();
  } else {
    Result<DirectoryHandle> here = files().workingDirectory();
    if (!here || here->path().empty() || here->path().front() != '/') return false;
    start = Start{*here, here->path()};
  }
  bool climbed = false;
  std::vector<std::string> parts;
  for (std::string& part : partsOf(written, "\\/")) {
    if (part == ".") continue;
    if (part != "..") {
      parts.push_back(std::move(part));
    } else if (!parts.empty()) {
      parts.pop_back();
    } else {
      if (start.path == "/") return false;
      start.path = parentOf(start.path);
      climbed = true;
    }
  }
  // Above the directory the call holds: the one it climbed to, walked from the root.
  if (climbed) {
    start.directory = files().root();
    for (const std::string& part : partsOf(start.path)) start.directory = files().enter({start.directory, part});
  }
  // The prepared name ends in the same components, in their prepared form.
  if (parts.size() > preparedParts.size()) return false;
  std::size_t offset = preparedParts.size() - parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) steps.push_back({parts[i], preparedParts[offset + i]});
  return true;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) { return upperAscii(a) == upperAscii(b); }

enum class Probe { found, missing, notADirectory, unknown };

Probe probeOf(FileRefusal refusal) {
  switch (refusal) {
    case FileRefusal::none:
    case FileRefusal::untrustedLink:  // there, and its opening refuses it as it is
      return Probe::found;
    case FileRefusal::noSuchFile: return Probe::missing;
    case FileRefusal::noSuchDirectory: return Probe::notADirectory;
    default: return Probe::unknown;
  }
}

// A directory on the way is entered as it is looked for, so that it is
// looked up only once (`entered`). One that is there but no directory is
// found too: the next step fails in it, naming it.
Probe probeOnTheWay(const Entry& entry, std::optional<DirectoryHandle>& entered) {
  DirectoryHandle next = files().enter(entry);
  FileRefusal refusal = next.refusal();
  if (refusal == FileRefusal::noSuchDirectory && entry.directory.refusal() == FileRefusal::none)
    refusal = FileRefusal::none;
  if (refusal == FileRefusal::none || refusal == FileRefusal::untrustedLink) entered = std::move(next);
  return probeOf(refusal);
}

// A step's two spellings: as prepared, and as written (the prepared one when
// the step was not written).
std::string preparedSpelling(const Step& step) { return withoutEmptyExtension(step.prepared); }
std::string writtenSpelling(const Step& step) {
  return step.written.empty() ? preparedSpelling(step) : withoutEmptyExtension(step.written);
}

// The entry that stands for the step among the directory's names (read
// into `names`, its storage reused), as the host spells it; "" when none
// does. `failed` is set when the walk cannot go on.
std::string listedEntry(const Start& directory, const Step& step, std::vector<std::string>& names, bool& unknown,
                        std::optional<HostName>& failed) {
  Result<std::vector<std::string>> listed = files().listDirectory(directory.directory);
  if (listed) names = std::move(*listed);
  switch (listed.refusal()) {
    case FileRefusal::none: {
      std::sort(names.begin(), names.end());
      std::string asWritten = writtenSpelling(step);
      for (const std::string& name : names)
        if (equalIgnoringCase(name, asWritten)) return name;
      return matchSorted(names, step.prepared);
    }
    case FileRefusal::noSuchFile:
    case FileRefusal::noSuchDirectory: failed = HostName{directory.path, false, kPathNotFound, {}}; return {};
    case FileRefusal::deviceIo: failed = HostName{directory.path, false, kDeviceIoError, {}}; return {};
    case FileRefusal::noSuchDevice: failed = HostName{{}, false, kDeviceUnavailable, {}}; return {};
    default: unknown = true; return {};
  }
}

// The entry that stands for the step in `directory`: the spelling as
// written, then as prepared, found without reading the directory, whatever
// number of entries it holds; else from the listing. "" when none does;
// `failed` is set when the walk cannot go on. `onTheWay`: a directory that
// the walk goes on through, then in `entered` when it was entered as it was
// found.
std::string entryFor(const Start& directory, const Step& step, bool onTheWay, std::vector<std::string>& names,
                     std::optional<HostName>& failed, std::optional<DirectoryHandle>& entered) {
  std::string wanted = preparedSpelling(step);
  std::string asWritten = writtenSpelling(step);
  bool unknown = false;
  for (const std::string* spelling : {&asWritten, &wanted}) {
    if (spelling == &wanted && wanted == asWritten) break;  // looked at already
    Entry entry{directory.directory, *spelling};
    Probe found = onTheWay ? probeOnTheWay(entry, entered) : probeOf(files().probe(entry));
    if (found == Probe::found) return *spelling;
    if (found == Probe::notADirectory) {
      failed = HostName{directory.path, false, kPathNotFound, {}, true};
      return {};
    }
    if (found == Probe::unknown) unknown = true;
  }
  std::string entry;
  if (!unknown) entry = listedEntry(directory, step, names, unknown, failed);
  // A directory that may be passed but not read, or no handle left to
  // read it with: the host looks the name up itself, spelled as prepared,
  // and the opening meets whatever refusal there is.
  if (entry.empty() && unknown && !failed) entry = wanted;
  return entry;
}

}  // namespace

HostName findOnHost(const std::string& prepared, std::string_view written) {
  if (!onHostDrive(prepared)) return {{}, false, kDeviceUnavailable, {}};
  Start at;
  std::vector<Step> steps;
  if (!planWalk(prepared, written, at, steps)) {
    steps.clear();
    planWalk(prepared, {}, at, steps);
  }
  HostName host{at.path, true, 0, {at.directory, "."}};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::optional<HostName> failed;
    bool last = i + 1 == steps.size();
    std::optional<DirectoryHandle> entered;
    std::string entry = entryFor(at, steps[i], !last, names, failed, entered);
    if (failed) return *failed;
    if (entry.empty()) {
      if (!last) return {joinedPath(at.path, writtenSpelling(steps[i])), false, kPathNotFound, {}};
      std::string made = preparedSpelling(steps[i]);
      return HostName{joinedPath(at.path, made), false, 0, {at.directory, made}};
    }
    host.path = joinedPath(at.path, entry);
    host.entry = {at.directory, entry};
    if (last) break;
    // Found by its listing: entered now.
    at = Start{entered ? *entered : files().enter(host.entry), host.path};
  }
  return host;
}

std::string pathNotFoundDetail(const HostName& host, std::string_view written) {
  if (host.notADirectory) return host.path + ": not a directory, so nothing can be found in it";
  return (host.path.empty() ? std::string(written) : host.path) + ": a directory on the way does not exist";
}

HostName resolveOnHost(const std::string& prepared, std::string_view written) {
  HostName host = findOnHost(prepared, written);
  if (host.failure == kDeviceUnavailable)
    raiseFailure(host.failure, std::string(written) + ": no such drive (C: is the host's root)");
  if (host.failure == kDeviceIoError) raiseFailure(host.failure, hostDetail(host.path, FileRefusal::deviceIo));
  if (host.failure != 0) raiseFailure(host.failure, pathNotFoundDetail(host, written));
  return host;
}

}  // namespace salutron
