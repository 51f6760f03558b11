// The ends of the run: the error report, the break, closeDown.
#include "program/program_end.h"

#include <chrono>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal_codes.h"
#include "errors/run_error.h"
#include "host/process/process_host.h"
#include "listing/listing_run.h"
#include "printout/printer_device.h"
#include "yearfile/year_file.h"

namespace booklist {

namespace {

// Long enough to see the prompt appear before the keys typed during the listing are
// thrown away; short enough not to be noticed.
constexpr auto KEY_PROMPT_PAUSE = std::chrono::milliseconds(50);

std::string hex4(unsigned value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = DIGITS[value & 0xF];
  return text;
}

// An error end, at the step that was in progress.
RunEnd errorEnd(RunEnd end, int step) {
  end.step = step;
  return end;
}

// At an error end, the printer bytes gathered by the failing step were all produced before
// the failure; sent byte by byte, they would have gone out first. So they are delivered
// before the report, and a failure they meet is the error of the step, not the later one.
std::optional<RunEnd> earlierPrinterFailure(RunParts& parts) {
  try {
    parts.printer.deliver();
  } catch (RunEnd& e) {
    return std::move(e);
  }
  return std::nullopt;
}

// The run carried out, and the end it came to.
RunEnd runToItsEnd(ListingRun& run, RunParts& parts) {
  try {
    run.run();
  } catch (RunEnd& end) {
    if (end.kind != RunEnd::Kind::ERROR) return std::move(end);
    return errorEnd(earlierPrinterFailure(parts).value_or(std::move(end)), parts.progress.step);
  } catch (const std::bad_alloc&) {
    const RunEnd outOfMemory{RunEnd::Kind::ERROR, OUT_OF_MEMORY, 0, {}};
    return errorEnd(earlierPrinterFailure(parts).value_or(outOfMemory), parts.progress.step);
  }
  return {};  // a run that returns has listed: the listing's last step ends it
}

// After the terminal is given back: the host's cause of the error end, then the printer's
// notes, one line each on standard error, the one place every cause is written. Standard
// output keeps exactly the report it has.
void tellCause(ProcessHost& process, const std::string& cause,
               const std::vector<std::string>& notes) {
  if (!cause.empty()) process.writeError(causeLine(cause));
  for (const std::string& note : notes)
    process.writeError(causeLine(note));
}

// closeDown: what is open is closed, the key prompt when an end has something to say,
// the console given back. Returns the exit status.
ExitStatus closeDown(RunParts& parts, RunEnd end) {
  try {
    parts.yearFile.close();
  } catch (const RunEnd&) {
    // Only an error end leaves the year file open here, and the file was only read:
    // the error already being reported is the one that counts.
  }
  try {
    parts.printer.close();
  } catch (RunEnd& e) {
    // A spooler that failed has lost the listing: that must not look like success.
    if (end.kind == RunEnd::Kind::LISTED) {
      end = errorEnd(std::move(e), parts.progress.step);
      parts.console.writeOutput(endText(end));
    }
  }
  if (end.kind != RunEnd::Kind::LISTED && parts.console.inputIsConsole() &&
      parts.console.outputIsConsole()) {
    parts.console.writeOutput(LINE_END);
    parts.console.writeOutput(KEY_PROMPT);
    parts.process.pause(KEY_PROMPT_PAUSE);
    parts.console.discardTypeAhead();
    try {
      parts.console.waitForKey();
    } catch (const RunEnd&) {
      // The keyboard is gone (the terminal hung up): no key can come, and the end
      // already under way is the one that counts.
    }
    parts.console.writeOutput(LINE_END);
  }
  parts.console.giveBack();
  tellCause(parts.process, end.cause, parts.printer.notes());
  return exitStatusOf(end);
}

}  // namespace

std::string errorReport(ErrorNumber number, int step) {
  std::string report(LINE_END);
  report += messageText(number);
  report += " in ";
  report += "module ";
  report += MODULE_NAME;
  report += " at address ";
  report += "0000:" + hex4(static_cast<unsigned>(step));
  report += LINE_END;
  return report;
}

std::string endText(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::LISTED:
      return {};
    case RunEnd::Kind::BREAK:
      return std::string(BREAK_TEXT);
    case RunEnd::Kind::ERROR:
      return errorReport(end.number, end.step);
  }
  return {};
}

ExitStatus exitStatusOf(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::LISTED:
      return EXIT_LISTED;
    case RunEnd::Kind::BREAK:
      return EXIT_BREAK;
    case RunEnd::Kind::ERROR:
      return exitStatusOf(end.number);
  }
  return EXIT_LISTED;
}

ExitStatus carryOutRun(ListingRun& run, RunParts parts) {
  const RunEnd end = runToItsEnd(run, parts);
  // Keys typed before the break are not for anything that follows.
  if (end.kind == RunEnd::Kind::BREAK) parts.console.discardTypeAhead();
  parts.console.writeOutput(endText(end));
  return closeDown(parts, end);
}

}  // namespace booklist
