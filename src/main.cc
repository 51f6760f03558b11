// The program's entry: the process it runs in and the command line, handed to runProgram.
#include <string_view>
#include <vector>

#include "host/process_host.h"
#include "program/start_up.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto process = booklist::makeProcessHost();
  return booklist::runProgram(arguments, *process).value;
}
