// Helpers for the text-file service's tests: in-memory files installed for
// one test, a scratch directory on the real file system, the failure an
// operation raises, and running a piece of the service in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "failure/failure.h"
#include "testing/failure/failure_testing.h"
#include "platform/files.h"
#include "testing/platform/memory_host.h"
#include "testing/scratch_directory.h"
#include "failure/codes.h"
#include "textfile/channels.h"
#include "textfile/lines.h"
#include "textfile/names.h"
#include "textfile/resolve.h"
#include "textfile/textfile.h"

namespace salutron {

// Like openForWriting, but the lines go to a new file beside the named one,
// which replaces it (by rename) only when the channel closes without a
// failure; on any failure the old file is left exactly as it was. (The
// program's own replacement is the configuration's, under the lock.)
void openForReplacing(const Text& name, int channel, Where where = Where::current());

}  // namespace salutron

namespace salutron::testing {

// The host path that an existing file of this name resolves to; nothing when
// the name is a device, cannot be prepared or names no existing file.
inline std::optional<std::string> hostPathOf(const Text& name) {
  if (name.empty() || deviceWordOf(name.view())) return std::nullopt;
  PreparedName prepared = tryPrepareName(name.view());
  if (prepared.failure != 0) return std::nullopt;
  HostName host = findOnHost(prepared.name, name.view());
  if (host.failure != 0 || !host.exists) return std::nullopt;
  return host.path;
}

inline bool isOpen(int channel) { return findChannel(channel) != nullptr; }

// The end test the line copy makes, on a channel by number (52 when none is open).
inline bool atEnd(int number) {
  TextChannel* channel = isValidChannelNumber(number) ? findChannel(number) : nullptr;
  if (channel == nullptr) raiseFailure(kBadFileNumber);
  return channelAtEnd(*channel);
}

// A name prepared as every open prepares it.
inline Text prepareFileName(const Text& name) { return Text(prepareName(name.view())); }

// Releases whatever a test left open without touching any file.
inline void forgetAllChannels() {
  while (!channelTable().empty()) dropChannel(channelTable().begin()->first);
}

class MemoryFilesTest : public ::testing::Test {
 protected:
  ~MemoryFilesTest() override { forgetAllChannels(); }
  MemoryFiles host;

 private:
  ScopedMemoryFiles installed_{host};
};

inline constexpr int kChildCannotDropPrivileges = 250;
inline constexpr int kChildChannelStillOpen = 251;

// Runs `body` in a forked child and gives its exit status: the code of the
// failure it raised, 0 when it raised none. `prepare` runs first in the
// child (limits, privileges) and returns false when it cannot.
template <typename Prepare, typename Body>
int statusOfChild(Prepare prepare, Body body) {
  pid_t child = fork();
  if (child == 0) {
    if (!prepare()) _exit(kChildCannotDropPrivileges);
    try {
      body();
    } catch (const Failure& failure) {
      _exit(failure.code);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// For a child that should become the unprivileged user "nobody".
inline bool dropPrivileges() { return setgid(65534) == 0 && setuid(65534) == 0; }

}  // namespace salutron::testing
