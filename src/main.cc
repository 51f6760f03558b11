// The program's entry: everything the program takes from the system is made here, once,
// and handed down: the process (environment, standard streams, pauses), the terminal, the
// drives and the printer, each made with the values of the environment it needs.
#include <new>
#include <string_view>
#include <vector>

#include "host/files/file_system.h"
#include "host/printer/printer_port.h"
#include "host/process/fatal_signals.h"
#include "host/process/process_host.h"
#include "host/terminal/terminal.h"
#include "program/start_up.h"

int main(int argc, char** argv) {
  using namespace booklist;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto process = makeProcessHost();
  // Before anything else: an argument is answered or refused with no terminal or file
  // touched.
  if (const auto answered = answerArguments(arguments, *process)) return answered->value;
  // Before anything is opened, so that no descriptor of the program's lands on 0, 1 or 2.
  openClosedStandardStreams();
  // Every end, also those no code foresees, gives the terminal back.
  installLastDefences();
  try {
    const auto terminal = openTerminal(terminalSettings(*process));
    const auto files = makeHostFileSystem(*process);
    const auto printer = makePrinterPort(printerSettings(*process));
    return runProgram({*process, *terminal, *files, *printer}).value;
  } catch (const std::bad_alloc&) {
    return refuseStartWithoutMemory(*process).value;
  }
}
