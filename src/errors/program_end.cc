// Start-up and the ends of the run: the error report, the break, closeDown.
#include "errors/program_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <thread>

#include "errors/exit_status.h"
#include "errors/run_error.h"
#include "host/fatal_signals.h"
#include "host/file_system.h"
#include "host/printer_port.h"
#include "host/terminal.h"
#include "printout/printer_device.h"
#include "run/console.h"
#include "run/listing_run.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

// endState of a break: different from every error number.
constexpr int BREAK_MARKER = 256;

// Long enough to see the prompt appear before the keys typed during the listing are
// thrown away; short enough not to be noticed.
constexpr auto KEY_PROMPT_PAUSE = std::chrono::milliseconds(50);

constexpr std::string_view CRLF = "\r\n";

std::string hex4(unsigned value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = DIGITS[value & 0xF];
  return text;
}

int exitStatusFor(int endState) {
  if (endState == BREAK_MARKER) return EXIT_BREAK;
  return endState;  // 0 for the normal end, else the error's number
}

// At an error end, the printer bytes gathered by the failing step were all produced before
// the failure; sent byte by byte, they would have gone out first. So they are delivered
// before the report, and a failure they meet is the error of the step, not the later one.
std::optional<RunError> earlierPrinterFailure(RunParts& parts) {
  try {
    parts.printer.deliver();
  } catch (const RunError& e) {
    return e;
  }
  return std::nullopt;
}

// After the terminal is given back: the host's cause of the error end, in one line on
// standard error. Standard output keeps exactly the report it has.
void tellCause(const std::string& cause) {
  if (cause.empty()) return;
  const std::string line = "booklist: " + cause + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// closeDown: what is open is closed, the key prompt when an end has something to say,
// the console given back. Returns the exit status.
int closeDown(RunParts& parts, int endState, std::string cause) {
  try {
    parts.yearFile.close();
  } catch (const RunError&) {
    // Only an error end leaves the year file open here, and the file was only read:
    // the error already being reported is the one that counts.
  }
  try {
    parts.printer.close();
  } catch (const RunError& e) {
    // A spooler that failed has lost the listing: that must not look like success.
    if (endState == 0) {
      parts.console.writeOutput(errorReport(e.number, parts.progress.step));
      endState = e.number;
      cause = e.cause;
    }
  }
  if (endState != 0 && parts.console.inputIsConsole() && parts.console.outputIsConsole()) {
    parts.console.writeOutput(CRLF);
    parts.console.writeOutput(KEY_PROMPT);
    std::this_thread::sleep_for(KEY_PROMPT_PAUSE);
    parts.console.discardTypeAhead();
    try {
      parts.console.waitForKey();
    } catch (const RunError&) {
      // The keyboard is gone (the terminal hung up): no key can come, and the end
      // already under way is the one that counts.
    }
    parts.console.writeOutput(CRLF);
  }
  parts.console.giveBack();
  tellCause(cause);
  return exitStatusFor(endState);
}

// A start-up refusal: CR LF and the text, nothing after it.
int refuseStart(std::string_view text, int status) {
  std::fwrite(CRLF.data(), 1, CRLF.size(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return status;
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

void endRun() {
  throw NormalEnd{};
}

std::string errorReport(int number, int step) {
  std::string report(CRLF);
  report += messageText(number);
  report += " in ";
  report += "module ";
  report += MODULE_NAME;
  report += " at address ";
  report += "0000:" + hex4(static_cast<unsigned>(step));
  report += CRLF;
  return report;
}

int carryOutRun(ListingRun& run, RunParts parts) {
  int endState = 0;
  std::string cause;
  try {
    run.run();
  } catch (const NormalEnd&) {
  } catch (const RunError& e) {
    const RunError failure = earlierPrinterFailure(parts).value_or(e);
    endState = failure.number;
    cause = failure.cause;
    parts.console.writeOutput(errorReport(endState, parts.progress.step));
  } catch (const RunBreak&) {
    parts.console.discardTypeAhead();
    endState = BREAK_MARKER;
    parts.console.writeOutput(BREAK_TEXT);
  } catch (const std::bad_alloc&) {
    const auto failure = earlierPrinterFailure(parts);
    endState = failure ? static_cast<int>(failure->number) : static_cast<int>(OUT_OF_MEMORY);
    if (failure) cause = failure->cause;
    parts.console.writeOutput(errorReport(endState, parts.progress.step));
  }
  return closeDown(parts, endState, std::move(cause));
}

int runProgram() {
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
    return refuseStart(messageText(OUT_OF_MEMORY), OUT_OF_MEMORY);
  }
}

}  // namespace booklist
