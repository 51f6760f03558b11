// Start-up: the host's pieces made (terminal, drives, printer), NO87 noted, and the run.
#include "program/start_up.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "console/console.h"
#include "host/fatal_signals.h"
#include "host/file_system.h"
#include "host/printer_port.h"
#include "host/terminal.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "program/program_end.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

constexpr std::string_view CRLF = "\r\n";

// A start-up refusal: CR LF and the text, nothing after it.
ExitStatus refuseStart(ErrorNumber number) {
  const std::string_view text = messageText(number);
  std::fwrite(CRLF.data(), 1, CRLF.size(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return exitStatusOf(number);
}

// NO87 asks for software arithmetic; this host's arithmetic is IEEE either way. Its
// value, after leading blanks, is shown: through the console, so that on the terminal its
// bytes are glyphs like every other byte the program shows, never control sequences.
void noteNo87(Console& console) {
  const char* value = std::getenv("NO87");
  if (value == nullptr) return;
  std::string_view rest(value);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty()) return;
  console.writeOutput(rest);
  console.writeOutput(CRLF);
}

}  // namespace

ExitStatus runProgram() {
  // Before anything is opened, so that no descriptor of the program's lands on 0, 1 or 2.
  openClosedStandardStreams();
  installFatalSignalHandlers();
  try {
    auto terminal = openTerminal();
    auto files = makeHostFileSystem();
    auto port = makePrinterPortFromEnvironment();
    Console console(*terminal);
    noteNo87(console);
    YearFile yearFile(*files);
    PrinterDevice printer(*port);
    RunProgress progress;
    ListingRun run(console, yearFile, printer, progress);
    return carryOutRun(run, RunParts{console, yearFile, printer, progress});
  } catch (const std::bad_alloc&) {
    return refuseStart(OUT_OF_MEMORY);
  }
}

}  // namespace booklist
