#include "platform/home_locks_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

namespace salutron {
namespace {

struct HomeLocksCase {
  const char* line;
  const char* told;  // nullptr: its locks reach the server, or it has none
};

class HomeLocks : public testing::TestWithParam<HomeLocksCase> {};

TEST_P(HomeLocks, TellsFromTheMountTable) {
  std::optional<MountLine> mount = parseMountLine(GetParam().line);
  ASSERT_TRUE(mount) << GetParam().line;
  std::optional<std::string> told = homeLocksOf(*mount);
  if (GetParam().told == nullptr)
    EXPECT_FALSE(told) << *told;
  else
    EXPECT_EQ(told.value_or("nothing"), GetParam().told);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, HomeLocks,
    testing::Values(
        HomeLocksCase{"81 29 0:62 / /srv/bbs rw,nosuid,nodev,relatime shared:45 - fuse.sshfs bbs@host:/srv "
                      "rw,user_id=0,group_id=0",
                      "sshfs"},
        HomeLocksCase{"82 29 0:63 / /afs rw,nosuid,nodev,relatime - fuse AFS rw,user_id=0,group_id=0,allow_other",
                      "the OpenAFS FUSE client"},
        HomeLocksCase{"83 29 0:64 / /mnt/r rw,relatime - fuse.rclone remote: rw,user_id=0,group_id=0",
                      "an rclone mount"},
        // The engines that carry locks to their servers.
        HomeLocksCase{"84 29 0:65 / /srv/bbs rw,relatime - fuse.glusterfs 10.0.0.1:/board rw,user_id=0", nullptr},
        HomeLocksCase{"85 29 0:66 / /srv/bbs rw,relatime - fuse.ceph-fuse ceph-fuse rw,user_id=0", nullptr},
        HomeLocksCase{"86 29 0:67 / /srv/bbs rw,relatime - fuse.mfs mfsmaster:9421 rw,user_id=0", nullptr},
        // A FUSE client with no subtype is not known.
        HomeLocksCase{"87 29 0:68 / /mnt/x rw,relatime - fuse /dev/fuse rw,user_id=0", nullptr},
        // A type that only begins like a known subtype.
        HomeLocksCase{"88 29 0:69 / /mnt/y rw - fuse.sshfs2 x rw", nullptr},
        HomeLocksCase{"90 29 0:70 / /srv/bbs rw,relatime shared:50 - nfs4 fs:/bbs "
                      "rw,vers=4.2,rsize=1048576,hard,proto=tcp,sec=sys,local_lock=none,addr=10.0.0.1",
                      nullptr},
        HomeLocksCase{"91 29 0:71 / /srv/bbs rw,relatime - nfs fs:/bbs "
                      "rw,vers=3,nolock,proto=tcp,mountproto=tcp,local_lock=all,addr=10.0.0.1",
                      "NFS mounted with local_lock=all"},
        HomeLocksCase{"92 29 0:72 / /srv/bbs rw - nfs4 fs:/bbs rw,vers=4.1,local_lock=posix,addr=10.0.0.1",
                      "NFS mounted with local_lock=posix"},
        // flock locks alone kept at home: the board's lock is an fcntl lock.
        HomeLocksCase{"93 29 0:73 / /srv/bbs rw - nfs fs:/bbs rw,vers=3,local_lock=flock", nullptr},
        HomeLocksCase{"94 29 0:74 / /srv/bbs rw - cifs //fs/bbs rw,vers=3.1.1,cache=strict,nobrl,actimeo=0",
                      "SMB mounted with nobrl"},
        HomeLocksCase{"95 29 0:75 / /srv/bbs rw - cifs //fs/bbs rw,vers=3.1.1,cache=strict,actimeo=0", nullptr},
        HomeLocksCase{"96 29 0:76 / /srv/bbs rw - smb3 //fs/bbs rw,nobrl", "SMB mounted with nobrl"},
        // Several tags before the separator; an option only like nobrl.
        HomeLocksCase{"97 29 0:77 / /srv/bbs rw shared:1 master:2 - cifs //fs/bbs rw,nobrlx", nullptr},
        HomeLocksCase{"26 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro", nullptr}));

TEST(MountLine, ReadsTheFieldsAroundTheSeparator) {
  std::optional<MountLine> mount =
      parseMountLine("36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue");
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->device, "98:0");
  EXPECT_EQ(mount->mountOptions, "rw,noatime");
  EXPECT_EQ(mount->type, "ext3");
  EXPECT_EQ(mount->source, "/dev/root");
  EXPECT_EQ(mount->superOptions, "rw,errors=continue");
}

TEST(MountLine, RefusesALineWithoutItsSeparator) {
  EXPECT_FALSE(parseMountLine("36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 ext3 /dev/root rw"));
  EXPECT_FALSE(parseMountLine(""));
}

// The running process's own table: a board on this machine's disks and on
// its /proc is on nothing that keeps locks at home.
TEST(HomeLocksOfDevice, FindsNothingOnTheMachinesOwnFileSystems) {
  for (const char* path : {"/proc/self", "/", "/tmp"}) {
    struct stat status {};
    ASSERT_EQ(stat(path, &status), 0) << path;
    EXPECT_FALSE(homeLocksOfDevice(status.st_dev)) << path;
  }
}

}  // namespace
}  // namespace salutron
