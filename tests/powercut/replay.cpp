// A replayer of a disk's write log in the dm-log-writes format, which
// QEMU's blklogwrites driver keeps: a super block in the first sector, then
// one sector per entry (its first sector, its count of sectors, its flags,
// the length of a mark's text) followed by the entry's data.
//
//   replay plan LOG [in-order]  the states a power cut can leave, one a line:
//                               "NAME INDICES", the entries applied, in order;
//                               in-order: only the writes in the order issued
//   replay apply LOG IMAGE INDICES writes those entries onto IMAGE
//   replay area LOG FIRST COUNT every write into sectors [FIRST, FIRST+COUNT)
//                               of the disk: "ENTRY SECTOR TEXT", TEXT the
//                               sector's bytes up to its first NUL
//   replay entries LOG          the entries: "INDEX KIND SECTOR COUNT"
//
// INDICES is a comma-separated list of entry indices and ranges ("0-41,44").
// A state is what the disk holds after a cut: everything before some flush,
// then any subset of the writes issued after it (a write marked FUA is
// written through, so a subset that keeps a later write keeps it too).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMagic = 0x6a736677736872ULL;
constexpr std::uint64_t kFlush = 1;
constexpr std::uint64_t kFua = 2;
constexpr std::uint64_t kDiscard = 4;
constexpr std::uint64_t kMark = 8;
// Every subset of a window of up to this many writes; in a larger window,
// each write alone, each left out alone, and this many drawn at random.
constexpr std::size_t kWholeWindow = 5;
constexpr int kDrawn = 24;

struct Entry {
  std::uint64_t sector = 0;
  std::uint64_t count = 0;
  std::uint64_t flags = 0;
  std::uint64_t dataAt = 0;  // byte offset of the data in the log
  bool write() const { return (flags & (kFlush | kDiscard | kMark)) == 0 && count > 0; }
};

struct Log {
  int fd = -1;
  std::uint32_t sectorSize = 512;
  std::vector<Entry> entries;
};

std::uint64_t little(const unsigned char* bytes, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* into = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (got <= 0) throw std::runtime_error("the log ends inside an entry");
    done += static_cast<std::size_t>(got);
  }
}

Log openLog(const char* path) {
  Log log;
  log.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (log.fd < 0) throw std::runtime_error(std::string(path) + ": " + std::strerror(errno));
  unsigned char super[28];
  readAt(log.fd, super, sizeof super, 0);
  if (little(super, 8) != kMagic) throw std::runtime_error(std::string(path) + ": not a write log");
  std::uint64_t entries = little(super + 16, 8);
  log.sectorSize = static_cast<std::uint32_t>(little(super + 24, 4));
  std::uint64_t at = log.sectorSize;
  for (std::uint64_t i = 0; i < entries; ++i) {
    unsigned char head[32];
    readAt(log.fd, head, sizeof head, at);
    Entry entry{little(head, 8), little(head + 8, 8), little(head + 16, 8), at + log.sectorSize};
    std::uint64_t dataLength = little(head + 24, 8);
    std::uint64_t bytes = 0;
    if ((entry.flags & kMark) != 0)
      bytes = (dataLength + log.sectorSize - 1) / log.sectorSize * log.sectorSize;
    else if ((entry.flags & kDiscard) == 0)
      bytes = entry.count * log.sectorSize;
    at = entry.dataAt + bytes;
    log.entries.push_back(entry);
  }
  return log;
}

std::vector<std::size_t> parseIndices(const std::string& indices) {
  std::vector<std::size_t> picked;
  std::size_t at = 0;
  while (at < indices.size()) {
    std::size_t end = indices.find(',', at);
    if (end == std::string::npos) end = indices.size();
    std::string part = indices.substr(at, end - at);
    std::size_t dash = part.find('-');
    std::size_t first = std::stoul(part.substr(0, dash));
    std::size_t last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
    for (std::size_t i = first; i <= last; ++i) picked.push_back(i);
    at = end + 1;
  }
  return picked;
}

std::string indicesText(const std::vector<std::size_t>& picked) {
  std::string indices;
  for (std::size_t i = 0; i < picked.size();) {
    std::size_t j = i;
    while (j + 1 < picked.size() && picked[j + 1] == picked[j] + 1) ++j;
    if (!indices.empty()) indices += ',';
    indices += std::to_string(picked[i]);
    if (j > i) indices += "-" + std::to_string(picked[j]);
    i = j + 1;
  }
  return indices;
}

void apply(const Log& log, const char* imagePath, const std::string& indices) {
  int image = open(imagePath, O_WRONLY | O_CLOEXEC);
  if (image < 0) throw std::runtime_error(std::string(imagePath) + ": " + std::strerror(errno));
  std::vector<char> data;
  for (std::size_t index : indices == "none" ? std::vector<std::size_t>{} : parseIndices(indices)) {
    if (index >= log.entries.size()) throw std::runtime_error("no entry " + std::to_string(index));
    const Entry& entry = log.entries[index];
    if (!entry.write()) continue;
    data.resize(entry.count * log.sectorSize);
    readAt(log.fd, data.data(), data.size(), entry.dataAt);
    if (pwrite(image, data.data(), data.size(), static_cast<off_t>(entry.sector * log.sectorSize)) !=
        static_cast<ssize_t>(data.size()))
      throw std::runtime_error(std::string(imagePath) + ": short write");
  }
  if (close(image) != 0) throw std::runtime_error(std::string(imagePath) + ": " + std::strerror(errno));
}

// Whether the writes of `window` kept by `mask` make a state: every FUA
// write before the last one kept is kept too.
bool possible(const Log& log, const std::vector<std::size_t>& window, std::uint64_t mask) {
  bool later = false;
  for (std::size_t i = window.size(); i-- > 0;) {
    bool kept = (mask >> i & 1) != 0;
    if (later && !kept && (log.entries[window[i]].flags & kFua) != 0) return false;
    later = later || kept;
  }
  return true;
}

void plan(const Log& log, bool inOrder) {
  std::set<std::string> seen;
  auto emit = [&](const std::string& name, const std::vector<std::size_t>& picked) {
    std::string indices = picked.empty() ? std::string("none") : indicesText(picked);
    if (seen.insert(indices).second) std::printf("%s %s\n", name.c_str(), indices.c_str());
  };
  std::vector<std::size_t> before;  // every entry up to the last flush
  std::vector<std::size_t> window;  // the writes since
  std::mt19937_64 random(34);
  auto subsets = [&](std::size_t flushAt) {
    if (inOrder || window.size() < 2) return;
    std::vector<std::uint64_t> masks;
    std::uint64_t all = (std::uint64_t{1} << window.size()) - 1;
    if (window.size() <= kWholeWindow) {
      for (std::uint64_t mask = 1; mask < all; ++mask) masks.push_back(mask);
    } else {
      for (std::size_t i = 0; i < window.size() && i < 63; ++i) {
        masks.push_back(std::uint64_t{1} << i);
        masks.push_back(all & ~(std::uint64_t{1} << i));
      }
      for (int i = 0; i < kDrawn; ++i) masks.push_back(random() & all);
    }
    for (std::uint64_t mask : masks) {
      if (!possible(log, window, mask)) continue;
      std::vector<std::size_t> picked = before;
      for (std::size_t i = 0; i < window.size(); ++i)
        if ((mask >> i & 1) != 0) picked.push_back(window[i]);
      emit("subset-" + std::to_string(flushAt) + "-" + std::to_string(mask), picked);
    }
  };
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const Entry& entry = log.entries[i];
    if ((entry.flags & kFlush) != 0) {
      subsets(i);
      for (std::size_t w : window) before.push_back(w);
      window.clear();
      emit("flush-" + std::to_string(i), before);
      continue;
    }
    if (!entry.write()) continue;
    std::vector<std::size_t> prefix = before;
    for (std::size_t w : window) prefix.push_back(w);
    prefix.push_back(i);
    emit("write-" + std::to_string(i), prefix);
    window.push_back(i);
  }
  subsets(log.entries.size());
}

void area(const Log& log, std::uint64_t first, std::uint64_t count) {
  std::vector<char> sector(log.sectorSize);
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const Entry& entry = log.entries[i];
    if (!entry.write()) continue;
    for (std::uint64_t s = entry.sector; s < entry.sector + entry.count; ++s) {
      if (s < first || s >= first + count) continue;
      readAt(log.fd, sector.data(), sector.size(), entry.dataAt + (s - entry.sector) * log.sectorSize);
      std::string text(sector.data(), strnlen(sector.data(), sector.size()));
      std::printf("%zu %llu %s\n", i, static_cast<unsigned long long>(s - first), text.c_str());
    }
  }
}

void list(const Log& log) {
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const Entry& entry = log.entries[i];
    const char* kind = (entry.flags & kFlush) != 0     ? "flush"
                       : (entry.flags & kMark) != 0    ? "mark"
                       : (entry.flags & kDiscard) != 0 ? "discard"
                       : (entry.flags & kFua) != 0     ? "write-fua"
                                                       : "write";
    std::printf("%zu %s %llu %llu\n", i, kind, static_cast<unsigned long long>(entry.sector),
                static_cast<unsigned long long>(entry.count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string command = argc > 2 ? argv[1] : "";
    if (command == "plan" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "in-order"))) {
      plan(openLog(argv[2]), argc == 4);
    } else if (command == "apply" && argc == 5) {
      apply(openLog(argv[2]), argv[3], argv[4]);
    } else if (command == "area" && argc == 5) {
      area(openLog(argv[2]), std::stoull(argv[3]), std::stoull(argv[4]));
    } else if (command == "entries" && argc == 3) {
      list(openLog(argv[2]));
    } else {
      std::fprintf(
          stderr, "usage: replay plan LOG [in-order] | entries LOG | apply LOG IMAGE INDICES | area LOG FIRST COUNT\n");
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "replay: %s\n", error.what());
    return 1;
  }
  return 0;
}
