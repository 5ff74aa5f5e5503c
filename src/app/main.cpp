// salutron: a caller's welcome screens for a bulletin board, or /INIT to set up.
#include "app/program.h"
#include "console/console.h"
#include "failure/end_run.h"
#include "textfile/textfile.h"

int main(int argc, char** argv) {
  using namespace salutron;
  startConsole(argc, argv);
  startTextFiles();
  int status = 0;
  try {
    status = runProgram();
    closeAllChannels();
  } catch (const Failure& failure) {
    endFailedRun(failure);
  }
  endRun(status);
}
