// salutron: a caller's welcome screens for a bulletin board, or /INIT to set up.
#include "app/program.h"
#include "console/console.h"

int main(int argc, char** argv) {
  salutron::startConsole(argc, argv);
  int status = salutron::runProgram();
  salutron::endConsole();
  return status;
}
