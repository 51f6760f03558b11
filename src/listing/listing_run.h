// The listing run: the dialogue, the year test, the page plan and the pages, step by step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "listing/page_plan.h"
#include "printout/print_channel.h"

namespace booklist {

class Console;
class YearFile;
class PrinterDevice;

inline constexpr std::string_view OPENING_TEXT =
    "THIS PROGRAM WILL MAKE A HARDCOPY OF YOUR MONEYLOG CHECKBOOK";
inline constexpr std::string_view SOURCE_TEXT = "FOR THE YEAR SELECTED. (FROM 19??CKBK.DAT)";
inline constexpr std::string_view ABORT_TEXT = "IF YOU WANT TO ABORT, PRESS RETURN";
inline constexpr std::string_view YEAR_PROMPT = "WHAT YEAR PLEASE ";
inline constexpr std::string_view DRIVE_PROMPT =
    "WHAT DRIVE ARE 198?*.DAT FILES ON (NO COLON PLEASE) ";
inline constexpr std::string_view FILE_NAME_SUFFIX = "CKBK.DAT";

inline constexpr double FIRST_YEAR = 1987.0;  // smallest year value that lets the run go on

// The year test: whether the numeric value of the typed year is FIRST_YEAR or more.
bool yearGoesOn(std::string_view yearText);

// The steps of the run, as the error report numbers them.
enum RunStep : int {
  STEP_CLEAR = 1,
  STEP_OPENING_TEXT = 2,  // each line of the opening a step of its own
  STEP_OPENING_BLANK = 3,
  STEP_SOURCE_TEXT = 4,
  STEP_SOURCE_BLANK = 5,
  STEP_ABORT_TEXT = 6,
  STEP_ABORT_BLANK = 7,
  STEP_YEAR_QUESTION = 8,
  STEP_YEAR_LINE_END = 9,
  STEP_YEAR_TEST = 10,
  STEP_DRIVE_QUESTION = 11,
  STEP_DRIVE_LINE_END = 12,
  STEP_SECOND_CLEAR = 13,
  STEP_FILE_NAME = 14,
  STEP_SHOW_FILE_NAME = 15,
  STEP_OPEN = 16,
  STEP_RECORD_COUNT = 17,
  STEP_PAGE_PLAN = 18,
  STEP_PAGES = 19,
  STEP_LAST_PAGE_END = 20,
  STEP_CLOSE = 21,
  STEP_END = 22,
};

// Where the run is: read by the error report, which names the step in progress.
struct RunProgress {
  int step = 0;
};

class ListingRun {
 public:
  ListingRun(Console& console, YearFile& yearFile, PrinterDevice& printer, RunProgress& progress);

  // Never returns: its last step is endRun, and every failure ends the run on the way.
  [[noreturn]] void run();

 private:
  void enterStep(int step);
  void printPages();

  Console& console_;
  YearFile& yearFile_;
  PrinterDevice& printer_;
  PrintChannel printerChannel_;
  RunProgress& progress_;

  std::string yearText_;
  std::string driveText_;
  std::string fileName_;
  PagePlan plan_{};
  std::int16_t pageNumber_ = 0;
};

}  // namespace booklist
