// Start-up: the command line answered, NO87 noted, and the run wired on the system's pieces.
#include "program/start_up.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal_codes.h"
#include "host/process/process_host.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "program/command_line.h"
#include "program/program_end.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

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
  console.writeOutput(LINE_END);
}

// The answer to the command line, on the streams it belongs to.
ExitStatus answer(ProcessHost& process, const CommandLineAnswer& answer) {
  process.writeOutput(answer.output);
  process.writeError(answer.errors);
  return answer.status;
}

}  // namespace

std::optional<ExitStatus> answerArguments(std::span<const std::string_view> arguments,
                                          ProcessHost& process) {
  const auto answered = answerCommandLine(arguments);
  if (!answered) return std::nullopt;
  return answer(process, *answered);
}

ExitStatus runProgram(SystemParts system) {
  Console console(system.terminal);
  noteNo87(system.process, console);
  YearFile yearFile(system.files);
  PrinterDevice printer(system.printer);
  RunProgress progress;
  ListingRun run(console, yearFile, printer, progress);
  return carryOutRun(run, RunParts{console, yearFile, printer, progress, system.process});
}

// CR LF and the text, nothing after it.
ExitStatus refuseStartWithoutMemory(ProcessHost& process) {
  process.writeOutput(std::string(LINE_END) + std::string(messageText(OUT_OF_MEMORY)));
  return exitStatusOf(OUT_OF_MEMORY);
}

}  // namespace booklist
