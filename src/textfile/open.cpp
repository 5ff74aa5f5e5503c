// Opening a channel: a named device, or a path read, written or replaced.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "failure/report.h"
#include "platform/device_modes.h"
#include "textfile/channels.h"
#include "textfile/devices.h"
#include "textfile/names.h"
#include "textfile/refusals.h"
#include "textfile/resolve.h"
#include "textfile/textfile.h"

namespace salutron {
namespace {

enum class Purpose { reading, writing, replacing };

bool isSameOpenFile(const TextChannel& open, const std::string& prepared, const HandleInfo& info) {
  if (open.kind == ChannelKind::namedDevice) return false;
  if (open.preparedName == prepared) return true;
  // The same file reached under another spelling, a link, or "dir/./name".
  return open.kind == ChannelKind::diskFile && !info.characterDevice && open.fileNode != 0 &&
         open.fileDevice == info.device && open.fileNode == info.node;
}

// A file open on any channel, for reading or for writing, is not opened again
// for writing (a handle opened for it is given back as the failure is raised).
void refuseIfAlreadyOpen(const std::string& prepared, const HandleInfo* info) {
  for (const auto& [number, open] : channelTable()) {
    bool same = info != nullptr ? isSameOpenFile(open, prepared, *info)
                                : open.kind != ChannelKind::namedDevice && open.preparedName == prepared;
    if (same) raiseFailure(kFileAlreadyOpen);
  }
}

// The channel for a host handle just opened, as `info` describes it: its
// buffer sized for a disk file or a character device, which is switched to
// raw transfer.
TextChannel pathChannel(int number, Direction direction, const std::string& prepared, const std::string& hostPath,
                        FileHandle handle, const HandleInfo& info) {
  if (direction == Direction::writing) refuseIfAlreadyOpen(prepared, &info);
  TextChannel channel;
  channel.number = number;
  channel.direction = direction;
  channel.handle = std::move(handle);
  channel.preparedName = prepared;
  channel.hostPath = hostPath;
  channel.fileDevice = info.device;
  channel.fileNode = info.node;
  if (info.characterDevice) {
    if (deviceModes().switchToRaw(channel.handle.number()) != FileRefusal::none)
      raiseFailure(kDeviceIoError, hostPath + ": cannot be switched to raw transfer");
    channel.kind = ChannelKind::pathDevice;
    channel.buffer = BlockBuffer(1);
  } else {
    channel.kind = ChannelKind::diskFile;
    channel.buffer.resize(info.blockSize);
  }
  channel.moreToRead = direction == Direction::reading;
  if (channel.moreToRead && channel.kind == ChannelKind::diskFile) channel.leftToRead = info.size;
  channel.cutAtFirstWrite = direction == Direction::writing && channel.kind == ChannelKind::diskFile;
  return channel;
}

void openPathForReading(const std::string& prepared, std::string_view written, int number) {
  HostName host = resolveOnHost(prepared, written);
  if (!host.exists) raiseFailure(kFileNotFound, hostDetail(host.path, FileRefusal::noSuchFile));
  // The configuration and the templates are files. A FIFO, socket or device
  // could hold the run (and the lock) without end, so it is refused before
  // it is opened, and again after, in case it came in between.
  Result<HandleInfo> described = files().describeEntry(host.entry);
  FileRefusal refusal = described.refusal();
  if (described && !described->regularFile)
    refusal = described->directory ? FileRefusal::isDirectory : FileRefusal::notRegularFile;
  FileHandle handle;
  HandleInfo info;
  if (refusal == FileRefusal::none) {
    Result<FileHandle> opened = files().open(host.entry, FileAccess::readOnly);
    refusal = opened.refusal();
    if (opened) handle = std::move(*opened);
  }
  if (refusal == FileRefusal::none) {
    info = files().describe(handle);
    if (!info.regularFile) refusal = FileRefusal::notRegularFile;
  }
  if (refusal != FileRefusal::none)
    raiseFailure(openFailure(refusal, OpenStep::reading), hostDetail(host.path, refusal));
  addChannel(pathChannel(number, Direction::reading, prepared, host.path, std::move(handle), info));
}

// The new file that will take the old one's place when the channel closes.
void startReplacement(TextChannel& channel, const Entry& target, const std::string& hostPath,
                      std::optional<ReplacementGuard> guard = std::nullopt) {
  Result<Replacement> begun = files().beginReplacement(target, std::move(guard));
  FileRefusal refusal = begun.refusal();
  // The new file is made in the directory: that is what was refused, even
  // when the file itself may be written.
  if (refusal == FileRefusal::accessDenied) {
    std::string directory = hostPath.substr(0, hostPath.find_last_of('/'));
    raiseFailure(openFailure(refusal, OpenStep::creating),
                 hostDetail(directory.empty() ? "/" : directory, refusal) + ": the directory may not be written, and " +
                     hostPath.substr(hostPath.find_last_of('/') + 1) + " is replaced by a new file made there");
  }
  if (refusal != FileRefusal::none)
    raiseFailure(openFailure(refusal, OpenStep::creating), hostDetail(hostPath, refusal));
  channel.hostPath = hostPath;
  channel.buffer.resize(files().describe(begun->handle).blockSize);
  channel.cutAtFirstWrite = false;  // it is new and empty
  channel.replacement = std::move(*begun);
}

void openPathForWriting(const std::string& prepared, std::string_view written, int number, Purpose purpose) {
  refuseIfAlreadyOpen(prepared, nullptr);
  HostName host = resolveOnHost(prepared, written);
  FileHandle handle;
  if (host.exists) {
    // A replacement opens the old file too: what may not be written may not
    // be replaced, and a device behind the name is written as it is.
    Result<FileHandle> opened = files().open(host.entry, FileAccess::writeOnly);
    FileRefusal refusal = opened.refusal();
    if (opened)
      handle = std::move(*opened);
    else if (refusal == FileRefusal::noSuchFile)
      host.exists = false;  // a link to nothing: made below, through the link
    else
      raiseFailure(openFailure(refusal, OpenStep::writing), hostDetail(host.path, refusal));
  }
  if (!host.exists) {
    if (purpose == Purpose::replacing) {
      TextChannel channel;
      channel.number = number;
      channel.direction = Direction::writing;
      channel.preparedName = prepared;
      startReplacement(channel, host.entry, host.path);
      addChannel(std::move(channel));
      return;
    }
    Result<FileHandle> made = files().open(host.entry, FileAccess::writeOrCreate);
    if (!made) raiseFailure(openFailure(made.refusal(), OpenStep::creating), hostDetail(host.path, made.refusal()));
    handle = std::move(*made);
  }
  HandleInfo info = files().describe(handle);
  TextChannel channel = pathChannel(number, Direction::writing, prepared, host.path, std::move(handle), info);
  if (purpose == Purpose::replacing && channel.kind == ChannelKind::diskFile) {
    files().close(std::move(channel.handle));
    startReplacement(channel, host.entry, host.path);
  }
  addChannel(std::move(channel));
}

std::string longDeviceNameDetail(std::string_view name) {
  return excerpt(name) + ": a device's name and options hold at most " + std::to_string(kLongestPreparedName) +
         " characters";
}

void openChannel(const Text& name, int number, Purpose purpose) {
  std::string_view bytes = name.view();
  if (bytes.empty()) raiseFailure(kBadFileNumber);
  std::optional<DeviceWord> device = deviceWordOf(bytes);
  std::string prepared;
  if (!device)
    prepared = prepareName(bytes);
  else if (bytes.size() > kLongestPreparedName)
    raiseFailure(kBadFileName, longDeviceNameDetail(bytes));
  if (!isValidChannelNumber(number)) raiseFailure(kBadFileNumber);
  if (findChannel(number) != nullptr) raiseFailure(kFileAlreadyOpen);
  Direction direction = purpose == Purpose::reading ? Direction::reading : Direction::writing;
  if (device)
    addChannel(namedDeviceChannel(bytes, *device, number, direction));
  else if (purpose == Purpose::reading)
    openPathForReading(prepared, bytes, number);
  else
    openPathForWriting(prepared, bytes, number, purpose);
}

}  // namespace

void openForReading(const Text& name, int channel, Where where) {
  SiteScope scope(where);
  openChannel(name, channel, Purpose::reading);
}

void openForWriting(const Text& name, int channel, Where where) {
  SiteScope scope(where);
  openChannel(name, channel, Purpose::writing);
}

// Declared for the tests (textfile_testing.h): the program replaces only
// its configuration, under the lock (openGuardedReplacement).
void openForReplacing(const Text& name, int channel, Where where) {
  SiteScope scope(where);
  openChannel(name, channel, Purpose::replacing);
}

std::string openHostPath(int number) {
  const TextChannel* channel = isValidChannelNumber(number) ? findChannel(number) : nullptr;
  return channel == nullptr ? "" : channel->hostPath;
}

void checkOutputName(const Text& name, Where where) {
  SiteScope scope(where);
  std::string_view bytes = name.view();
  if (bytes.empty()) raiseFailure(kBadFileNumber);
  std::optional<DeviceWord> device = deviceWordOf(bytes);
  if (!device) {
    NameVerdict verdict = judgeName(bytes);
    if (verdict.failure != 0) raiseFailure(verdict.failure, std::string(bytes) + ": " + verdict.reason);
    // "NEWDIR\", "..", "C:": a name whose last part is empty or a dot names
    // a directory, not a file.
    std::string_view path = bytes.size() >= 2 && bytes[1] == ':' ? bytes.substr(2) : bytes;
    std::string_view last = path.substr(path.find_last_of("\\/") + 1);
    if (last.empty() || last == "." || last == "..")
      raiseFailure(kBadFileName, std::string(bytes) + ": names a directory, not a file");
  } else if (bytes.size() > kLongestPreparedName) {
    raiseFailure(kBadFileName, longDeviceNameDetail(bytes));
  } else if (NameVerdict verdict = judgeDevice(bytes, *device, Direction::writing); verdict.failure != 0) {
    raiseFailure(verdict.failure, verdict.reason);
  }
}

void openHeldForReading(int channel, const std::string& hostPath, FileHandle handle, const HandleInfo& info,
                        const std::string& start, Where where) {
  SiteScope scope(where);
  if (!isValidChannelNumber(channel)) raiseFailure(kBadFileNumber);
  if (findChannel(channel) != nullptr) raiseFailure(kFileAlreadyOpen);
  if (!handle) raiseFailure(kFileNotFound, hostDetail(hostPath, FileRefusal::noSuchFile));
  TextChannel opened = pathChannel(channel, Direction::reading, hostPath, hostPath, std::move(handle), info);
  if (opened.buffer.size() < start.size()) opened.buffer.resize(start.size());
  std::copy(start.begin(), start.end(), opened.buffer.begin());
  opened.count = start.size();
  opened.position = 0;
  addChannel(std::move(opened));
}

void openGuardedReplacement(int channel, const Entry& target, const std::string& hostPath, const ClockReading& stamp,
                            const ReplacementGuard& guard, std::optional<std::uint32_t> newFilePermissions,
                            Where where) {
  SiteScope scope(where);
  if (!isValidChannelNumber(channel)) raiseFailure(kBadFileNumber);
  if (findChannel(channel) != nullptr) raiseFailure(kFileAlreadyOpen);
  TextChannel opened;
  opened.number = channel;
  opened.direction = Direction::writing;
  opened.preparedName = hostPath;
  // The guard is known before the replacement begins: the host chooses by
  // the target as read how the new bytes will be put in place.
  startReplacement(opened, target, hostPath, guard);
  opened.replacement->stamp = stamp;
  opened.replacement->newFilePermissions = newFilePermissions;
  addChannel(std::move(opened));
}

}  // namespace salutron
