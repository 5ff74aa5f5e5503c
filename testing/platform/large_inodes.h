// A directory whose entries have inode numbers that need 64 bits, as on an
// overlay with "xino" (9.2e18 and up), NFS, SMB or XFS: a build with 32-bit
// ino_t or off_t fails to stat or list it (EOVERFLOW).
#pragma once

#include <sched.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace salutron::testing {

// The child's status when the host cannot make such a directory here (no
// mount namespace, no overlayfs): the test is skipped.
inline constexpr int kNoLargeInodes = 249;

namespace large_inodes_detail {

inline bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// A mount namespace of the child's own, so that nothing it mounts is seen
// outside it or outlives it. Without root, a user namespace brings the right.
inline bool privateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace large_inodes_detail

// Runs `body(board)` in a child process where `root`/board is an overlay whose
// entries, made by `populate(lower)` beforehand, come from a lower layer on
// a file system of its own and so carry the overlay's high inode bits (as
// `entry`, one of them, is checked to have). Gives the child's exit status:
// body's result, or kNoLargeInodes.
template <typename Populate, typename Body>
int withLargeInodes(const std::string& root, const std::string& entry, Populate populate, Body body) {
  pid_t child = fork();
  if (child == 0) {
    namespace d = large_inodes_detail;
    std::string lower = root + "/lower", upper = root + "/upper", board = root + "/board";
    for (const std::string& path : {lower, upper, board}) mkdir(path.c_str(), 0755);
    if (!d::privateMounts() || mount("lower", lower.c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("upper", upper.c_str(), "tmpfs", 0, nullptr) != 0)
      _exit(kNoLargeInodes);
    populate(lower);
    mkdir((upper + "/data").c_str(), 0755);
    mkdir((upper + "/work").c_str(), 0755);
    std::string options = "lowerdir=" + lower + ",upperdir=" + upper + "/data,workdir=" + upper + "/work,xino=on";
    if (mount("overlay", board.c_str(), "overlay", 0, options.c_str()) != 0) _exit(kNoLargeInodes);
    // statx tells the number whatever the width of ino_t in this build.
    struct statx status {};
    if (statx(AT_FDCWD, (board + "/" + entry).c_str(), 0, STATX_INO, &status) != 0 || status.stx_ino <= UINT32_MAX)
      _exit(kNoLargeInodes);
    _exit(body(board));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace salutron::testing
