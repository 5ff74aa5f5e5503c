// salutron: a caller's welcome screens for a bulletin board, or /INIT to set up.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/information.h"
#include "app/program.h"
#include "console/console.h"
#include "failure/codes.h"
#include "platform/files_posix.h"

namespace {

// --help and --version go out before any console is set up: plain text, and
// a refused write fails as any other run's would.
int printInformation(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
  int error = errno;
  std::fprintf(stderr, "salutron: standard output: %s\n", std::strerror(error));
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? salutron::kDiskFull : salutron::kDeviceIoError;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (auto text = salutron::informationFor(arguments, SALUTRON_VERSION)) return printInformation(*text);
  // The call's files: every directory and file it holds, given back as it ends.
  salutron::PosixFiles call;
  salutron::ScopedFiles callFiles(call);
  salutron::CommandLine line = salutron::readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  salutron::startConsole(line.use);
  int status = salutron::runProgram(line);
  salutron::endConsole();
  return status;
}
