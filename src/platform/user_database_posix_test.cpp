// The owner's name and groups as the user database files give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user_database_posix.h"

namespace salutron {
namespace {

const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# sysop\n"
    "+nisuser::1000:1000:::\n"
    "\n"
    "sysop:x:1000:1000:Sysop,,,:/home/sysop:/bin/bash\n"
    "again:x:1000:1000::/home/again:/bin/sh\n"
    "short:x\n"
    "odd:x:10x0:1::/:/bin/sh\n"
    "last:x:4294967294:100::/:/bin/sh";  // no line end

TEST(UserDatabase, NameIsTheFirstEntryWithTheUid) {
  struct Case {
    uid_t uid;
    const char* name;  // nullptr: not in the file
  } cases[] = {
      {0, "root"}, {1000, "sysop"}, {4294967294u, "last"}, {1, nullptr}, {100, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name = userNameIn(kPasswd, c.uid);
    if (c.name == nullptr) {
      EXPECT_FALSE(name) << c.uid << " gave " << *name;
    } else {
      EXPECT_EQ(name, std::string(c.name)) << c.uid;
    }
  }
}

const char kGroup[] =
    "root:x:0:\n"
    "board:x:500:sysop\n"
    "dialout:x:20:other,sysop,third\n"
    "sysops:x:600:sysopx,xsysop\n"  // only names that merely look alike
    "-nisgroup::700:sysop\n"
    "# staff:x:50:sysop\n"
    "staff:x:50:sysop";  // no line end

TEST(UserDatabase, GroupsAreTheActingOneThenEachThatListsTheUser) {
  struct Case {
    const char* user;
    gid_t gid;
    std::vector<gid_t> groups;
  } cases[] = {
      {"sysop", 1000, {1000, 500, 20, 50}},
      {"sysop", 500, {500, 20, 50}},  // the acting group once
      {"third", 42, {42, 20}},
      {"nobody", 42, {42}},
  };
  for (const Case& c : cases) EXPECT_EQ(groupsIn(kGroup, c.user, c.gid), c.groups) << c.user;
}

}  // namespace
}  // namespace salutron
