// The ends of a run: the normal end, the error end and the break, each closed down the same
// way.
#pragma once

#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "program/exit_status.h"

namespace booklist {

class Console;
class ProcessHost;
class YearFile;
class PrinterDevice;
struct RunProgress;
class ListingRun;

inline constexpr std::string_view MODULE_NAME = "BOOKLIST";
inline constexpr std::string_view BREAK_TEXT = "*Break*";
inline constexpr std::string_view KEY_PROMPT = "Hit any key to return to system";

// The report of an error end: CR LF, the message, where, CR LF.
std::string errorReport(ErrorNumber number, int step);

// What an end shows on the console: the error report, *Break*, or nothing.
std::string endText(const RunEnd& end);
// 0 for the normal end, 130 for the break, the error's number for an error end.
ExitStatus exitStatusOf(const RunEnd& end);

// What closeDown needs: the one object of each kind of the run, and the process for the
// cause line and the pause before the key prompt.
struct RunParts {
  Console& console;
  YearFile& yearFile;
  PrinterDevice& printer;
  const RunProgress& progress;
  ProcessHost& process;
};

// Carries out the listing run, then the end it came to and closeDown; returns the exit
// status.
ExitStatus carryOutRun(ListingRun& run, RunParts parts);

}  // namespace booklist
