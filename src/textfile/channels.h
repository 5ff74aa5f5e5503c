// The channel table: the open channels, found by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace salutron {

inline constexpr int kLowestChannel = 1;
inline constexpr int kHighestChannel = 255;

enum class Direction { reading, writing };

enum class ChannelKind {
  diskFile,
  pathDevice,   // a character device reached through a path (/dev/tty)
  namedDevice,  // "KYBD:", "SCRN:", "CONS:"
};

enum class NamedDevice { none, keyboard, screen, console };

// Bytes made or added without a value: a block's bytes are each written
// before they are read, and the part of a large block a small file never
// reaches is then never touched (no memory is filled, no page faulted in).
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using BlockBuffer = std::vector<char, UnfilledAllocator<char>>;

struct TextChannel {
  int number = 0;
  Direction direction = Direction::reading;
  ChannelKind kind = ChannelKind::diskFile;
  NamedDevice device = NamedDevice::none;
  FileHandle handle;         // none for a named device
  std::string preparedName;  // paths only
  std::string hostPath;      // the host file it reaches, for a failure's detail
  // Which host file a disk channel reaches, whatever name reached it.
  std::uint64_t fileDevice = 0;
  std::uint64_t fileNode = 0;

  BlockBuffer buffer;        // a block for a disk file, one byte for a path device
  std::size_t count = 0;     // valid bytes (reading) or bytes waiting (writing)
  std::size_t position = 0;  // the next byte to take (reading)

  bool moreToRead = false;  // reading, and the end of the data not yet met
  // A disk file is read up to the size it had when opened: one that grows
  // while it is read (another user appending to a template) cannot keep
  // the run reading, nor its output growing, without end.
  std::optional<std::uint64_t> leftToRead;
  bool cutAtFirstWrite = false;  // writing a disk file: it is emptied by the first write
  bool lineFeedsNoted = false;   // reading: a line holding LF was told of on standard error

  // A channel opened for replacing writes a new file that takes the old
  // one's place when the channel closes; any failure before then removes it.
  std::optional<Replacement> replacement;

  // The open file the channel transfers through: the replacement's new file,
  // or the handle.
  const FileHandle& file() const { return replacement ? replacement->handle : handle; }
};

bool isValidChannelNumber(int number);

// The open channel of this number, or nullptr.
TextChannel* findChannel(int number);
TextChannel& addChannel(TextChannel channel);
void releaseChannel(int number);
std::map<int, TextChannel>& channelTable();

// Gives the channel's handle back to the host and releases the channel,
// without transferring anything; a replacement's new file is removed.
// Returns the host's answer to the closing.
FileRefusal dropChannel(int number);

}  // namespace salutron
