// The program's entry: the command line handed to runProgram, nothing else.
#include <string_view>
#include <vector>

#include "program/start_up.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return booklist::runProgram(arguments).value;
}
