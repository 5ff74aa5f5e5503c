// The run's signals once the console is handed back: an ending signal must
// end the process as its default would, and one found ignored stays ignored.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace salutron::testing {
namespace {

// Runs `body` in a child and returns its wait status; a child still running
// after five seconds is killed and counts as a hang.
template <typename Body>
int statusOfChild(Body body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(7);
  }
  int status = 0;
  for (int tries = 0; tries < 500; ++tries) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "the child hung";
  return status;
}

struct Case {
  int signalNumber;
  int openings;  // the console opened and handed back this many times first
};

class HandedBackSignal : public ::testing::TestWithParam<Case> {};

TEST_P(HandedBackSignal, EndsTheProcessAsItsDefault) {
  Case c = GetParam();
  int status = statusOfChild([&] {
    for (int i = 0; i < c.openings; ++i) {
      openHostConsole();
      restoreHostConsole();
    }
    raise(c.signalNumber);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signalNumber);
}

// No SIGRTMAX: qemu's user mode, which runs the cross-built tests, keeps the
// last real-time signals for itself.
INSTANTIATE_TEST_SUITE_P(Signals, HandedBackSignal,
                         ::testing::Values(Case{SIGTERM, 1}, Case{SIGHUP, 1}, Case{SIGUSR1, 1}, Case{SIGRTMIN + 3, 1},
                                           Case{SIGTERM, 2}, Case{SIGRTMIN + 5, 3}));

TEST(HandedBackSignal, FoundIgnoredStaysIgnored) {
  int status = statusOfChild([] {
    signal(SIGUSR2, SIG_IGN);
    openHostConsole();
    restoreHostConsole();
    openHostConsole();
    restoreHostConsole();
    raise(SIGUSR2);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace salutron::testing
