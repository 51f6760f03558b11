// The program's entry: command-line arguments are not read.
#include "errors/program_end.h"
#include "host/terminal.h"

int main() {
  booklist::openClosedStandardStreams();
  return booklist::runProgram();
}
