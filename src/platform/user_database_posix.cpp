/*
 * Answers which name belongs to a uid or gid, and which groups a user is in, either by parsing the
 * text of /etc/passwd and /etc/group or by asking the C library. The text readers share one path:
 * the text is cut into lines, each entry line into fields, and a callback picks the entries that
 * match. A group lookup starts from the uid, since group entries list members by name. The build
 * macro chooses the source for names, while the source for groups is also checked at run time.
 */
#include "platform/user_database_posix.h"

#include "platform/file_text_posix.h"

#include <elf.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>

namespace salutron {
namespace {

// The fields of one line of /etc/passwd or /etc/group, split at ':'.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  // Empty fields are kept, so positions hold: "a::b" gives three fields. The views point into the
  // caller's text and are valid only as long as it is.
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

// Calls `each` with the fields of every line that holds an entry: not
// empty, no comment, and no "+" or "-" line of the old NIS compatibility
// syntax, whose entries are elsewhere.
template <typename Each>
void forEachEntry(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end is still handled: the whole rest is taken and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    each(fieldsOf(line));
  }
}

// The whole field must be a decimal number that fits: "10x0" stops at the x and gives nothing, as
// do an empty field and an overflow.
std::optional<unsigned long> numberIn(std::string_view field) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

std::optional<std::vector<gid_t>> groupsFromFiles(uid_t uid, gid_t gid) {
  std::optional<std::string> users = fileText("/etc/passwd");
  std::optional<std::string> name = users ? userNameIn(*users, uid) : std::nullopt;
  if (!name) return std::nullopt;
  std::optional<std::string> groups = fileText("/etc/group");
  // Without a group text the result is still `gid` alone; only an unknown user gives nothing.
  return groupsIn(groups ? *groups : std::string(), *name, gid);
}

std::optional<std::vector<gid_t>> groupsFromLibrary(uid_t uid, gid_t gid) {
#if defined(SALUTRON_LINKED_STATICALLY)
  // groupsOfUser compiles in both of its branches, so this keeps getgrouplist out of a static
  // build.
  return groupsFromFiles(uid, gid);
#else
  std::optional<std::string> name = nameOfUser(uid);
  if (!name) return std::nullopt;
  std::vector<gid_t> groups(16);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(name->c_str(), gid, groups.data(), &count) < 0) {
    // A failed call may leave the needed number in `count`; taking at least double, 16 to 32,
    // makes the buffer grow each round regardless.
    groups.resize(std::max<std::size_t>(static_cast<std::size_t>(count), groups.size() * 2));
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
#endif
}

}  // namespace

std::optional<std::string> userNameIn(std::string_view passwdText, uid_t uid) {
  std::optional<std::string> name;
  forEachEntry(passwdText, [&](const std::vector<std::string_view>& fields) {
    // The first match wins when several entries share a uid.
    if (name || fields.size() < 3 || fields[0].empty()) return;
    if (numberIn(fields[2]) == static_cast<unsigned long>(uid)) name = std::string(fields[0]);
  });
  return name;
}

std::vector<gid_t> groupsIn(std::string_view groupText, std::string_view user, gid_t gid) {
  std::vector<gid_t> groups{gid};
  forEachEntry(groupText, [&](const std::vector<std::string_view>& fields) {
    if (fields.size() < 4) return;
    std::optional<unsigned long> number = numberIn(fields[2]);
    // Checked before the cast, which would otherwise turn 4294967296 into group 0.
    if (!number || *number > UINT_MAX) return;
    auto group = static_cast<gid_t>(*number);
    // `gid` is already in the list, so an entry for the acting group adds no second copy.
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) return;
    std::string_view members = fields[3];
    while (!members.empty()) {
      std::size_t comma = members.find(',');
      // Whole names are compared, so "sysopx" does not match "sysop".
      if (members.substr(0, comma) == user) {
        groups.push_back(group);
        break;
      }
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
  });
  return groups;
}

bool linkedStatically() {
  // The auxiliary vector hands the program headers over as a number.
  const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));  // NOLINT(performance-no-int-to-ptr)
  unsigned long count = getauxval(AT_PHNUM);
  for (unsigned long i = 0; headers != nullptr && i < count; ++i)
    if (headers[i].p_type == PT_INTERP) return false;
  return true;
}

std::optional<std::string> nameOfUser(uid_t uid) {
#if defined(SALUTRON_LINKED_STATICALLY)
  std::optional<std::string> users = fileText("/etc/passwd");
  return users ? userNameIn(*users, uid) : std::nullopt;
#else
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; the size is only a start, doubled on each ERANGE.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  // Copied, because pw_name points into `buffer`, which ends with this call.
  return std::string(found->pw_name);
#endif
}

std::optional<std::string> nameOfGroup(gid_t gid) {
#if defined(SALUTRON_LINKED_STATICALLY)
  // /etc/group has its name and number where /etc/passwd has them.
  std::optional<std::string> groups = fileText("/etc/group");
  return groups ? userNameIn(*groups, static_cast<uid_t>(gid)) : std::nullopt;
#else
  long size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  group entry{};
  group* found = nullptr;
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  return std::string(found->gr_name);
#endif
}

std::optional<std::vector<gid_t>> groupsOfUser(uid_t uid, gid_t gid) {
  return linkedStatically() ? groupsFromFiles(uid, gid) : groupsFromLibrary(uid, gid);
}

}  // namespace salutron
