// The entry of booklist-export: hands its arguments to the command.
#include <string_view>
#include <vector>

#include "export/export_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return booklist::runExport(arguments);
}
