// The listing run, in the order of its steps.
#include "listing/listing_run.h"

#include "console/console.h"
#include "console/typed_text.h"
#include "errors/run_error.h"
#include "numbers/numeric_value.h"
#include "printout/page_layout.h"
#include "printout/printer_device.h"
#include "yearfile/year_file.h"

namespace booklist {

// Holds the dialogue and prints the year file page by page, as one fixed sequence of steps. Each
// step opens with enterStep, which hands over the previous step's printer bytes before it moves
// the shared progress number on. A year of 1987 or more leads through opening, planning and
// printing; a smaller one skips to the close. run fills plan_, which printPages reads and moves
// on.
bool yearGoesOn(std::string_view yearText) {
  return numericValue(yearText) >= FIRST_YEAR;
}

ListingRun::ListingRun(Console& console, YearFile& yearFile, PrinterDevice& printer,
                       RunProgress& progress)
    : console_(console),
      yearFile_(yearFile),
      printer_(printer),
      printerChannel_(printer),
      progress_(progress) {}

// Printer bytes gathered during a step are handed over before the next one begins, so
// that a failure they meet is reported as the failure of the step that produced them.
void ListingRun::enterStep(int step) {
  printer_.deliver();
  progress_.step = step;
}

void ListingRun::run() {
  enterStep(STEP_CLEAR);
  console_.clearScreen();
  const struct {
    RunStep step;
    std::string_view text;
  } opening[] = {{STEP_OPENING_TEXT, OPENING_TEXT}, {STEP_OPENING_BLANK, ""},
                 {STEP_SOURCE_TEXT, SOURCE_TEXT},   {STEP_SOURCE_BLANK, ""},
                 {STEP_ABORT_TEXT, ABORT_TEXT},     {STEP_ABORT_BLANK, ""}};
  for (const auto& [step, text] : opening) {
    enterStep(step);
    console_.writeLine(text);
  }

  enterStep(STEP_YEAR_QUESTION);
  yearText_ = console_.askText(YEAR_PROMPT);
  enterStep(STEP_YEAR_LINE_END);
  console_.writeLine("");

  enterStep(STEP_YEAR_TEST);
  if (yearGoesOn(yearText_)) {
    enterStep(STEP_DRIVE_QUESTION);
    driveText_ = console_.askText(DRIVE_PROMPT);
    enterStep(STEP_DRIVE_LINE_END);
    console_.writeLine("");

    enterStep(STEP_SECOND_CLEAR);
    console_.clearScreen();

    enterStep(STEP_FILE_NAME);
    // Both answers go in as typed: drive B and year 1987 give B:1987CKBK.DAT.
    fileName_ = driveText_ + ":" + yearText_ + std::string(FILE_NAME_SUFFIX);

    enterStep(STEP_SHOW_FILE_NAME);
    console_.writeLine(fileName_);
    console_.writeLine("");
    console_.flush();  // shown while the listing is printed

    enterStep(STEP_OPEN);
    yearFile_.open(fileName_);
    printer_.keepOut(yearFile_.identity());

    enterStep(STEP_RECORD_COUNT);
    const std::int16_t recordCount = recordCountFor(yearFile_.lengthInBytes());

    enterStep(STEP_PAGE_PLAN);
    // A file of 7,104 bytes is 55.5 records, rounded to the even 56, which takes 2 pages.
    plan_ = firstPagePlan(recordCount);

    enterStep(STEP_PAGES);
    printPages();

    enterStep(STEP_LAST_PAGE_END);
    // printPages has already ended the last page, so this is one page end more.
    printPageEnd(printerChannel_);
  }

  enterStep(STEP_CLOSE);
  // Also reached when the year test failed and open was not called.
  yearFile_.close();

  enterStep(STEP_END);
  endRun();
}

void ListingRun::printPages() {
  const std::int16_t pageCount = plan_.pageCount;  // the limit is taken once
  // With no records pageCount is 1 and the range is 1 to 0, so one page of headings comes out.
  for (pageNumber_ = 1; pageNumber_ <= pageCount; ++pageNumber_) {
    printPageHeading(printerChannel_, yearText_, pageNumber_, pageCount);
    printColumnHeading(printerChannel_);
    const std::int32_t last = plan_.lastRecord;  // likewise
    // n is wider than the plan's 16 bits, so a last record of 32,767 still lets the loop end.
    for (std::int32_t n = plan_.firstRecord; n <= last; ++n) {
      printRecordLine(printerChannel_, yearFile_.readRecord(n));
    }
    printPageEnd(printerChannel_);
    nextPage(plan_);
  }
}

}  // namespace booklist
