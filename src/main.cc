// The program's entry: command-line arguments are not read.
#include "errors/program_end.h"

int main() {
  return booklist::runProgram();
}
