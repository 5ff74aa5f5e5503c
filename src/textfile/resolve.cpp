#include "textfile/resolve.h"

#include <algorithm>

#include "failure/failure.h"
#include "platform/files.h"
#include "textfile/names.h"
#include "textfile/refusals.h"

namespace salutron {
namespace {

std::string upperCased(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// "A." names the file A, as it always has: a dot with no extension after it
// adds nothing to the name.
std::string withoutEmptyExtension(std::string name) {
  if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos)
    name.pop_back();
  return name;
}

std::vector<std::string> componentsOf(const std::string& prepared) {
  std::vector<std::string> components;
  std::size_t start = 3;  // past "C:\"
  while (start <= prepared.size()) {
    std::size_t end = prepared.find_first_of("\\/", start);
    if (end == std::string::npos) end = prepared.size();
    if (end > start) components.push_back(prepared.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

std::string matchEntry(std::vector<std::string> names, const std::string& component) {
  std::sort(names.begin(), names.end());
  std::string wanted = withoutEmptyExtension(component);
  for (const std::string& name : names)
    if (name == wanted) return name;
  for (const std::string& name : names)
    if (upperCased(name) == wanted) return name;
  for (const std::string& name : names) {
    std::optional<std::string> shortened = shortComponent(name);
    if (shortened && withoutEmptyExtension(*shortened) == wanted) return name;
  }
  return {};
}

HostName findOnHost(const std::string& prepared) {
  if (prepared.size() < 3 || prepared[0] != kCurrentDrive) return {{}, false, kDeviceUnavailable};
  std::vector<std::string> components = componentsOf(prepared);
  HostName host{"/", true};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    std::string entry;
    switch (files().listDirectory(host.path, names)) {
      case FileRefusal::none:
        entry = matchEntry(names, components[i]);
        break;
      case FileRefusal::noSuchFile:
      case FileRefusal::noSuchDirectory:
        return {{}, false, kPathNotFound};
      case FileRefusal::deviceIo:
        return {{}, false, kDeviceIoError};
      case FileRefusal::noSuchDevice:
        return {{}, false, kDeviceUnavailable};
      default:
        // A directory that may be passed but not read, or no handle left to
        // read it with: the host looks the name up itself, spelled as
        // prepared, and the opening meets whatever refusal there is.
        entry = withoutEmptyExtension(components[i]);
        break;
    }
    if (entry.empty()) {
      if (!last) return {{}, false, kPathNotFound};
      return HostName{joined(host.path, withoutEmptyExtension(components[i])), false};
    }
    host.path = joined(host.path, entry);
  }
  return host;
}

HostName resolveOnHost(const std::string& prepared) {
  HostName host = findOnHost(prepared);
  if (host.failure != 0) raiseFailure(host.failure);
  return host;
}

}  // namespace salutron
