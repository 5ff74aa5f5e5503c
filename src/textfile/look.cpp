#include "textfile/look.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "textfile/names.h"
#include "textfile/refusals.h"
#include "textfile/resolve.h"

namespace salutron {
namespace {

// Enough of a file to meet its first line end in any template drawn for a
// screen; a longer first line is not judged.
constexpr std::size_t kLookedAt = std::size_t{64} * 1024;

// The first line end before the end of the data (or a byte 1Ah) is LF alone.
bool firstLineEndsInLineFeed(std::string_view bytes) {
  std::size_t end = bytes.find_first_of(std::string_view("\r\n\x1a", 3));
  return end != std::string_view::npos && bytes[end] == '\n';
}

}  // namespace

FileLook lookAtTextFile(const Text& name) {
  FileLook look;
  look.where = std::string(name.view());
  PreparedName prepared = tryPrepareName(name.view());
  if (prepared.failure == kBadFileName) return {Finding::badName, look.where, badNameReason(name.view())};
  if (prepared.failure != 0) return {Finding::badName, look.where, "no such drive (C: is the host's root)"};
  HostName host = findOnHost(prepared.name, name.view());
  look.where = host.path;
  if (host.failure == kPathNotFound) return {Finding::noDirectory, look.where, "a directory on the way does not exist"};
  if (host.failure != 0) return {Finding::notAFile, look.where, "cannot be reached"};
  if (!host.exists) return {Finding::missing, look.where, std::strerror(ENOENT)};
  HandleInfo info;
  FileRefusal refusal = files().describeEntry(host.entry, info);
  if (refusal == FileRefusal::none && !info.regularFile)
    refusal = info.directory ? FileRefusal::isDirectory : FileRefusal::notRegularFile;
  FileHandle handle = kNoHandle;
  if (refusal == FileRefusal::none) refusal = files().open(host.entry, FileAccess::readOnly, handle);
  if (refusal != FileRefusal::none) return {Finding::notAFile, look.where, refusalReason(refusal)};
  std::string bytes(kLookedAt, '\0');
  TransferResult read = files().read(handle, bytes.data(), bytes.size());
  files().close(handle);
  bytes.resize(read.count);
  if (firstLineEndsInLineFeed(bytes))
    return {Finding::lineFeedLines, look.where, "its lines end in LF alone, so a call reads it as one line"};
  return look;
}

}  // namespace salutron
