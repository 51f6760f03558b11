// The program's entry: command-line arguments are not read.
#include "program/start_up.h"

int main() {
  return booklist::runProgram().value;
}
