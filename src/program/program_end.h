// The ends of a run: the normal end, the error end and the break, each closed down the same
// way.
#pragma once

#include <string>
#include <string_view>

#include "program/exit_status.h"

namespace booklist {

class Console;
class YearFile;
class PrinterDevice;
struct RunProgress;
class ListingRun;

inline constexpr std::string_view MODULE_NAME = "BOOKLIST";
inline constexpr std::string_view BREAK_TEXT = "*Break*";
inline constexpr std::string_view KEY_PROMPT = "Hit any key to return to system";

// The report of an error end: CR LF, the message, where, CR LF.
std::string errorReport(int number, int step);

// What closeDown needs: the one object of each kind of the run.
struct RunParts {
  Console& console;
  YearFile& yearFile;
  PrinterDevice& printer;
  const RunProgress& progress;
};

// Carries out the listing run, then the end it came to and closeDown; returns the exit
// status.
ExitStatus carryOutRun(ListingRun& run, RunParts parts);

}  // namespace booklist
