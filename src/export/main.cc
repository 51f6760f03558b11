// The entry of booklist-export: the system it takes (its process, the year files and its
// standard streams) is made here and handed to the command with its arguments.
#include <string_view>
#include <vector>

#include "export/export_command.h"
#include "host/files/export_host.h"
#include "host/process/fatal_signals.h"
#include "host/process/process_host.h"

int main(int argc, char** argv) {
  using namespace booklist;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A closed pipe or the file-size limit fails a write rather than ending the program.
  ignoreWriteSignals();
  const auto process = makeProcessHost();
  const auto host = makeExportHost(*process);
  return runExport(arguments, *host);
}
