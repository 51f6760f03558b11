// The ends of the run: the error report, the break, closeDown.
#include "program/program_end.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <thread>

#include "console/console.h"
#include "errors/run_error.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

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

// The end a run came to, as closeDown is told it.
struct EndState {
  ExitStatus status = EXIT_LISTED;
  std::string cause;  // the host's words for an error end; empty otherwise
};

EndState errorEnd(const RunError& error) {
  return {exitStatusOf(static_cast<ErrorNumber>(error.number)), error.cause};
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
ExitStatus closeDown(RunParts& parts, EndState end) {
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
    if (end.status == EXIT_LISTED) {
      parts.console.writeOutput(errorReport(e.number, parts.progress.step));
      end = errorEnd(e);
    }
  }
  if (end.status != EXIT_LISTED && parts.console.inputIsConsole() &&
      parts.console.outputIsConsole()) {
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
  tellCause(end.cause);
  return end.status;
}

}  // namespace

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

ExitStatus carryOutRun(ListingRun& run, RunParts parts) {
  EndState end;
  try {
    run.run();
  } catch (const NormalEnd&) {
  } catch (const RunError& e) {
    end = errorEnd(earlierPrinterFailure(parts).value_or(e));
    parts.console.writeOutput(errorReport(end.status.value, parts.progress.step));
  } catch (const RunBreak&) {
    parts.console.discardTypeAhead();
    end.status = EXIT_BREAK;
    parts.console.writeOutput(BREAK_TEXT);
  } catch (const std::bad_alloc&) {
    const RunError outOfMemory{OUT_OF_MEMORY, std::string(messageText(OUT_OF_MEMORY)), {}};
    end = errorEnd(earlierPrinterFailure(parts).value_or(outOfMemory));
    parts.console.writeOutput(errorReport(end.status.value, parts.progress.step));
  }
  return closeDown(parts, std::move(end));
}

}  // namespace booklist
