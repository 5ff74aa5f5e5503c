// Standard output: collected in one fixed buffer and written in large pieces
// when it is redirected; written as handed over when it is a terminal, where
// the display's own output shares the descriptor and must keep its place.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/terminal_posix.h"

namespace salutron::posix {
namespace {

constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

// Static, so that the signal handler can write it out without allocating.
char pending[kPieceSize];
volatile std::sig_atomic_t pendingCount = 0;
// A caller who hung up, a closed pipe, a full disk: once refused, standard
// output takes nothing more, so that the run ends at once instead of trying
// every byte that is left.
volatile std::sig_atomic_t refusedError = 0;

class CollectedOutput final : public StandardOutput {
 public:
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      auto count = static_cast<std::size_t>(pendingCount);
      if (count == kPieceSize) {
        writePendingOutput();
        count = 0;
      }
      std::size_t room = std::min(bytes.size(), kPieceSize - count);
      std::memcpy(pending + count, bytes.data(), room);
      // Counted only once copied: a signal in between writes the bytes before.
      pendingCount = static_cast<std::sig_atomic_t>(count + room);
      bytes.remove_prefix(room);
    }
  }
  void flush() override { writePendingOutput(); }
  int refusedError() const override { return standardOutputError(); }
};

class TerminalOutput final : public StandardOutput {
 public:
  int refusedError() const override { return standardOutputError(); }
  void write(std::string_view bytes) override { writeStandardOutput(bytes.data(), bytes.size()); }
};

}  // namespace

void writeStandardOutput(const char* bytes, std::size_t size) {
  if (refusedError != 0) return;
  if (int error = writeAll(STDOUT_FILENO, bytes, size)) refusedError = error;
}

int standardOutputError() { return refusedError; }

void writePendingOutput() {
  if (pendingCount == 0) return;
  // With the handler that writes them out on an ending signal, signals are
  // held off while writing, so that it never writes any of these bytes a
  // second time.
  bool handled = leavingSignalsTaken();
  sigset_t all, previous;
  sigfillset(&all);
  if (handled) sigprocmask(SIG_BLOCK, &all, &previous);
  writeStandardOutput(pending, static_cast<std::size_t>(pendingCount));
  pendingCount = 0;
  if (handled) sigprocmask(SIG_SETMASK, &previous, nullptr);
}

StandardOutput& standardOutput(bool isTerminal) {
  static CollectedOutput collected;
  static TerminalOutput terminal;
  if (isTerminal) return terminal;
  return collected;
}

}  // namespace salutron::posix

namespace salutron {

void flushStandardOutput() { posix::writePendingOutput(); }

}  // namespace salutron
