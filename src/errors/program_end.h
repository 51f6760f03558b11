// Start-up, and the three ends of a run: the normal end, the error end and the break.
#pragma once

#include <string>
#include <string_view>

namespace booklist {

class Console;
class YearFile;
class PrinterDevice;
struct RunProgress;
class ListingRun;

inline constexpr std::string_view MODULE_NAME = "BOOKLIST";
inline constexpr std::string_view BREAK_TEXT = "*Break*";
inline constexpr std::string_view KEY_PROMPT = "Hit any key to return to system";

// Thrown by endRun; caught only where the run is closed down.
struct NormalEnd {};

// The normal end, the last step of the listing run: never returns.
[[noreturn]] void endRun();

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
int carryOutRun(ListingRun& run, RunParts parts);

// Start-up on the real host, the run and its end; returns the exit status.
int runProgram();

}  // namespace booklist
