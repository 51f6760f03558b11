// Start-up: the host's pieces made (terminal, drives, printer), NO87 noted, and the run.
#include "program/start_up.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "host/fatal_signals.h"
#include "host/file_system.h"
#include "host/printer_port.h"
#include "host/process_host.h"
#include "host/terminal.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "program/command_line.h"
#include "program/program_end.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

constexpr std::string_view CRLF = "\r\n";

// A start-up refusal: CR LF and the text, nothing after it.
ExitStatus refuseStart(ProcessHost& process, ErrorNumber number) {
  process.writeOutput(std::string(CRLF) + std::string(messageText(number)));
  return exitStatusOf(number);
}

// NO87 asks for software arithmetic; this host's arithmetic is IEEE either way. Its
// value, after leading blanks, is shown: through the console, so that on the terminal its
// bytes are glyphs like every other byte the program shows, never control sequences.
void noteNo87(const ProcessHost& process, Console& console) {
  const std::optional<std::string> value = process.variable("NO87");
  if (!value) return;
  std::string_view rest(*value);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty()) return;
  console.writeOutput(rest);
  console.writeOutput(CRLF);
}

// The answer to the command line, on the streams it belongs to.
ExitStatus answer(ProcessHost& process, const CommandLineAnswer& answer) {
  process.writeOutput(answer.output);
  process.writeError(answer.errors);
  return answer.status;
}

}  // namespace

ExitStatus runProgram(std::span<const std::string_view> arguments, ProcessHost& process) {
  // Before anything else: an argument is answered or refused with no terminal or file
  // touched.
  if (const auto answered = answerCommandLine(arguments)) return answer(process, *answered);
  // Before anything is opened, so that no descriptor of the program's lands on 0, 1 or 2.
  openClosedStandardStreams();
  installFatalSignalHandlers();
  try {
    auto terminal = openTerminal();
    auto files = makeHostFileSystem();
    auto port = makePrinterPortFromEnvironment();
    Console console(*terminal);
    noteNo87(process, console);
    YearFile yearFile(*files);
    PrinterDevice printer(*port);
    RunProgress progress;
    ListingRun run(console, yearFile, printer, progress);
    return carryOutRun(run, RunParts{console, yearFile, printer, progress, process});
  } catch (const std::bad_alloc&) {
    return refuseStart(process, OUT_OF_MEMORY);
  }
}

}  // namespace booklist
