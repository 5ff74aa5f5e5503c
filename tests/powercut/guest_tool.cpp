// The power-cut guest's own helper, linked statically into its initramfs.
//
//   guest_tool as UID GID GROUP[,GROUP...] COMMAND [ARGUMENT...]
//       runs COMMAND as that user, with those supplementary groups
//   guest_tool mark DEVICE SECTOR SEQUENCE BOARD NUMBER
//       writes one line of what BOARD/SALUTRON.CFG now is (its bytes in hex,
//       its mode, owner, group and date) and NUMBER, the number the call
//       reported, into the 512-byte SECTOR of DEVICE, written through to
//       the medium (O_DIRECT, O_DSYNC, then a flush) so that the disk's
//       write log shows the call as reported from there on
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSector = 512;

int runAs(int argc, char** argv) {
  if (argc < 6) return 2;
  std::vector<gid_t> groups;
  for (const char* at = argv[4]; *at != '\0';) {
    char* end = nullptr;
    groups.push_back(static_cast<gid_t>(std::strtoul(at, &end, 10)));
    at = *end == ',' ? end + 1 : end;
  }
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(std::atoi(argv[3]))) != 0 ||
      setuid(static_cast<uid_t>(std::atoi(argv[2]))) != 0) {
    std::perror("guest_tool as");
    return 1;
  }
  execv(argv[5], argv + 5);
  std::perror(argv[5]);
  return 127;
}

std::string describe(const std::string& board) {
  std::string path = board + "/SALUTRON.CFG";
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "missing";
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) bytes += static_cast<char>(c);
    std::fclose(file);
  }
  char head[160];
  std::snprintf(head, sizeof head, "mode=%04o uid=%u gid=%u mtime=%lld bytes=", status.st_mode & 07777U, status.st_uid,
                status.st_gid, static_cast<long long>(status.st_mtime));
  std::string line = head;
  for (unsigned char c : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    line += hex;
  }
  return line;
}

int mark(char** argv) {
  std::string line = std::string("seq=") + argv[4] + " number=" + argv[6] + " " + describe(argv[5]);
  if (line.size() >= kSector) {
    std::fprintf(stderr, "guest_tool mark: record too long\n");
    return 1;
  }
  void* sector = nullptr;
  if (posix_memalign(&sector, 4096, kSector) != 0) return 1;
  std::memset(sector, 0, kSector);
  std::memcpy(sector, line.data(), line.size());
  int device = open(argv[2], O_WRONLY | O_DIRECT | O_DSYNC | O_CLOEXEC);
  off_t at = static_cast<off_t>(std::strtoull(argv[3], nullptr, 10) * kSector);
  bool written = device >= 0 && pwrite(device, sector, kSector, at) == static_cast<ssize_t>(kSector) &&
                 fsync(device) == 0 && close(device) == 0;
  std::free(sector);
  if (!written) {
    std::perror("guest_tool mark");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "as") return runAs(argc, argv);
  if (command == "mark" && argc == 7) return mark(argv);
  std::fprintf(stderr, "usage: guest_tool as UID GID GROUPS COMMAND... | mark DEVICE SECTOR SEQUENCE BOARD NUMBER\n");
  return 2;
}
