// The built program end to end, with redirected answers and the printer sent to a file.
#include <gtest/gtest.h>

#include <string>

#include "checkbook_generator.h"
#include "support/checkbook_run.h"

namespace booklist {
namespace {

using testkit::Checkbook;
using testkit::dialogue;
using testkit::DRIVE_QUESTION;
using testkit::OPENING;
using testkit::readFile;
using testkit::report;
using testkit::RunResult;
using testkit::YEAR_QUESTION;

// Generated afresh on each call, so a change to the example checkbook also changes the year file
// that the stored listing is compared against.
std::string exampleBytes() {
  return tools::yearFileBytes(tools::exampleCheckbook());
}

// The expected listing is a stored file, which other end-to-end tests read too; a deliberate
// change of layout or of the example checkbook has to be made there as well.
std::string goldenListing() {
  return readFile(testkit::sourceDir() + "/tests/e2e/data/example_1987.prn");
}

TEST(ListingRun, ListsTheExampleByteForByte) {
  const std::string bytes = exampleBytes();
  // The pointer gives the year file's starting contents; with nullptr the run starts without one.
  Checkbook book(&bytes);
  const RunResult r = book.run("1987\nA\n");
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_EQ(r.output, dialogue("1987", "A"));
  EXPECT_EQ(readFile(book.printer), goldenListing());
  // Listing must leave the year file as it was, so its bytes are compared again after the run.
  EXPECT_EQ(readFile(book.yearFile), bytes);
}

// CR LF has to count as one line end. Were the LF of "1987\r\n" taken as a further answer, the
// drive would be empty and the run would end in "Bad file name".
TEST(ListingRun, CarriageReturnsAndLineFeedsBothEndAnAnswer) {
  const std::string bytes = exampleBytes();
  for (const char* input : {"1987\r\nA\r\n", "1987\rA\r", "1987\nA\n"}) {
    Checkbook book(&bytes);
    const RunResult r = book.run(input);
    EXPECT_EQ(r.exitStatus, 0) << input;
    EXPECT_EQ(readFile(book.printer), goldenListing()) << input;
  }
}

// The year is compared by value without rounding, so 1986.9 is still below 1987. Such a run ends
// normally with status 0: the drive question is not shown, and the waiting "A" has no effect.
TEST(ListingRun, YearBelowFirstYearEndsAtOnceTouchingNothing) {
  for (const char* year : {"", "99", "0", "1986.9", "&", "&H", "ABC", "-1987"}) {
    Checkbook book(nullptr);
    const RunResult r = book.run(std::string(year) + "\nA\n");
    EXPECT_EQ(r.exitStatus, 0) << year;
    EXPECT_EQ(r.output, std::string(OPENING) + YEAR_QUESTION + year + "\r\n\r\n") << year;
    EXPECT_FALSE(testkit::fileExists(book.printer)) << year;
    EXPECT_FALSE(testkit::fileExists(book.yearFile)) << year;
  }
}

TEST(ListingRun, YearTextIsUsedAsTyped) {
  // 1987XYZ is worth 1987, and &H7C3 too; each is part of the name as typed, and the
  // name checks then decide.
  const std::string bytes = exampleBytes();
  Checkbook book(&bytes);
  // &H7C3 is 7*256 + 12*16 + 3 = 1987, so the year passes and the drive is asked for. The name
  // then becomes &H7C3CKBK.DAT, whose nine characters before the dot are one more than a DOS name
  // holds.
  const RunResult r = book.run("&H7C3\nA\n");
  EXPECT_EQ(r.output, dialogue("&H7C3", "A") + report("Bad file name", "0010"));
  EXPECT_EQ(r.exitStatus, 64);
}

TEST(ListingRun, MissingYearFileIsCreatedAndListsOneEmptyPage) {
  Checkbook book(nullptr);
  const RunResult r = book.run("1987\nA\n");
  EXPECT_EQ(r.exitStatus, 0);
  ASSERT_TRUE(testkit::fileExists(book.yearFile));
  EXPECT_EQ(readFile(book.yearFile), "");
  // No records still make one page. The first form feed ends that page and the second is the extra
  // one that closes every listing.
  EXPECT_EQ(readFile(book.printer),
            "\r\n\r\n"
            "      CHECKBOOK LISTING FOR 1987                        PAGE  1  OF  1 \r\n"
            "\r\n"
            "      NO.     MTH     RECORD          COMMENT       AMOUNT\r\n"
            "\r\n"
            "\f\r\n"
            "\f\r\n");
}

TEST(ListingRun, RefusedAnswerIsAskedAgain) {
  const std::string bytes = exampleBytes();
  Checkbook book(&bytes);
  const RunResult r = book.run("1,990\n1987\nA,B\nA\n");
  EXPECT_EQ(r.exitStatus, 0);
  // A comma makes an answer count as more than one value. Only the refused question is put again:
  // the opening texts are not repeated, and a refused drive does not lead back to the year.
  EXPECT_EQ(r.output, std::string(OPENING) + YEAR_QUESTION + "1,990\r\n\r\nRedo from start\r\n" +
                          YEAR_QUESTION + "1987\r\n\r\n" + DRIVE_QUESTION +
                          "A,B\r\n\r\nRedo from start\r\n" + DRIVE_QUESTION +
                          "A\r\n\r\nA:1987CKBK.DAT\r\n\r\n");
  EXPECT_EQ(readFile(book.printer), goldenListing());
}

// An answer counts only once its line end has come. "1987" without one is neither used nor echoed,
// and in "1987\nA" the year is accepted but the unfinished "A" is lost at the drive question.
TEST(ListingRun, InputEndingBeforeAnAnswerIsError62) {
  const struct {
    const char* input;
    const char* shown;  // what the output holds before the report
    const char* step;
  } cases[] = {
      {"", "", "0008"},
      {"1987", "", "0008"},
      {"1987\nA", "1987\r\n\r\n", "000B"},
  };
  for (const auto& c : cases) {
    Checkbook book(nullptr);
    const RunResult r = book.run(c.input);
    std::string expected = std::string(OPENING) + YEAR_QUESTION + c.shown;
    if (std::string(c.step) == "000B") expected += DRIVE_QUESTION;
    EXPECT_EQ(r.output, expected + report("Input past end of file", c.step)) << c.input;
    EXPECT_EQ(r.exitStatus, 62) << c.input;
    EXPECT_FALSE(testkit::fileExists(book.yearFile)) << c.input;
  }
}

// These texts fail while being turned into a number: 1E400 is beyond a double, and 40000 is beyond
// the 16-bit integer that % asks for. The exit status is BASIC's number for the error reported.
TEST(ListingRun, YearValueErrorsEndBeforeTheDriveQuestion) {
  const struct {
    const char* year;
    const char* text;
    int status;
  } cases[] = {
      {"1E400", "Overflow", 6},
      {"40000%", "Type mismatch", 13},
      {"1.5&", "Type mismatch", 13},
  };
  for (const auto& c : cases) {
    Checkbook book(nullptr);
    const RunResult r = book.run(std::string(c.year) + "\nA\n");
    EXPECT_EQ(r.output,
              std::string(OPENING) + YEAR_QUESTION + c.year + "\r\n\r\n" + report(c.text, "000A"))
        << c.year;
    EXPECT_EQ(r.exitStatus, c.status) << c.year;
  }
}

// The name is put together as drive, colon, year and CKBK.DAT, so it can be judged only after both
// answers. A drive answer such as kybd or lpt1 therefore reads as a device name, in lower case
// too, and 1987\X asks for a folder that is not there.
TEST(ListingRun, BadNamesAreRefusedBeforeAnyFileIsTouched) {
  const struct {
    const char* year;
    const char* drive;
    const char* text;
    int status;
  } cases[] = {
      {"1987", "", "Bad file name", 64},      {"1987", "AB", "Bad file name", 64},
      {"1987", "A:", "Bad file name", 64},    {"19870", "A", "Bad file name", 64},
      {"1987;", "A", "Bad file name", 64},    {"1987", "kybd", "Bad file mode", 54},
      {"1987", "scrn", "Bad file mode", 54},  {"1987", "pipe", "Device unavailable", 68},
      {"1987", "lpt1", "Bad file name", 64},  {"1987", "B", "Device unavailable", 68},
      {"1987\\X", "A", "Path not found", 76},
  };
  for (const auto& c : cases) {
    Checkbook book(nullptr);
    const RunResult r = book.run(std::string(c.year) + "\n" + c.drive + "\n");
    EXPECT_EQ(r.output, dialogue(c.year, c.drive) + report(c.text, "0010"))
        << c.year << " " << c.drive;
    EXPECT_EQ(r.exitStatus, c.status) << c.year << " " << c.drive;
    EXPECT_FALSE(testkit::fileExists(book.yearFile)) << c.drive;
    EXPECT_FALSE(testkit::fileExists(book.printer)) << c.drive;
  }
}

TEST(ListingRun, LargestYearFileListsAll596Pages) {
  // 32,767 records of 128 bytes are 4,194,176 bytes; the 63 left over are less than half a record
  // and add none to the count.
  const std::string bytes = tools::largeCheckbook(4'194'239);
  Checkbook book(&bytes);
  const RunResult r = book.run("1987\nA\n");
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::string listing = readFile(book.printer);
  std::size_t pageEnds = 0;
  for (std::size_t at = listing.find("\f\r\n"); at != std::string::npos;
       at = listing.find("\f\r\n", at + 1)) {
    ++pageEnds;
  }
  // One page end for each of the 596 pages, and the extra one at the end.
  EXPECT_EQ(pageEnds, 597u);
  // The last page: records 32,726 to 32,767, 42 lines between the headings and its end.
  const std::size_t lastHeading = listing.rfind("PAGE  596  OF  596 \r\n");
  ASSERT_NE(lastHeading, std::string::npos);
  const std::size_t columnHeading = listing.find("AMOUNT\r\n\r\n", lastHeading);
  const std::size_t lastEnd = listing.rfind("\f\r\n\f\r\n");
  std::size_t lines = 0;
  // The 10 skips "AMOUNT" and its two line ends, so only record lines are counted. At 55 records a
  // page, 595 full pages hold 32,725, which leaves 42.
  for (std::size_t i = columnHeading + 10; i < lastEnd; ++i)
    lines += listing[i] == '\n';
  EXPECT_EQ(lines, 42u);
}

// One byte more than the largest file: 4,194,240 / 128 is 32,767.5, which rounds to 32,768 and no
// longer fits a 16-bit integer. The count comes before the printer is opened, so no printer file
// may appear.
TEST(ListingRun, YearFileOfTooManyRecordsOverflowsBeforePrinting) {
  const std::string bytes = tools::largeCheckbook(4'194'240);
  Checkbook book(&bytes);
  const RunResult r = book.run("1987\nA\n");
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Overflow", "0011"));
  EXPECT_EQ(r.exitStatus, 6);
  EXPECT_FALSE(testkit::fileExists(book.printer));
  EXPECT_EQ(readFile(book.yearFile), bytes);
}

TEST(ListingRun, PrinterFailingInsideARecordLineKeepsWhatWasSent) {
  const std::string bytes = exampleBytes();
  const std::string golden = goldenListing();
  // Inside the third record line of page 1.
  std::size_t limit = golden.find("AMOUNT\r\n\r\n") + 10;
  // Each pass moves the limit past one line end, so two passes leave it at the start of the third
  // record line.
  for (int line = 0; line < 2; ++line)
    limit = golden.find("\r\n", limit) + 2;
  limit += 30;
  Checkbook book(&bytes);
  // The last argument is the number of bytes the printer file accepts before writing to it fails.
  const RunResult r = book.run("1987\nA\n", {}, static_cast<long>(limit));
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device fault", "0013"));
  EXPECT_EQ(r.exitStatus, 25);
  // Exactly the bytes before the limit must have arrived, including the part of the broken line:
  // output gathered for writing may not be dropped on failure.
  EXPECT_EQ(readFile(book.printer), golden.substr(0, limit));
  EXPECT_EQ(readFile(book.yearFile), bytes);
}

// A value starting with "|" is run as a command. This one reads everything, so no write fails and
// only its exit status tells of the trouble; hence the report carries 0016, not the 0013 of a
// failure while printing.
TEST(ListingRun, SpoolerThatFailsIsReportedAtTheEnd) {
  const std::string bytes = exampleBytes();
  Checkbook book(&bytes);
  const RunResult r = book.run("1987\nA\n", {{"BOOKLIST_LPT1", "|cat > /dev/null; exit 1"}});
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device fault", "0016"));
  EXPECT_EQ(r.exitStatus, 25);
}

// Leading blanks are dropped and trailing ones kept. If nothing remains, no line is written at
// all, not even an empty one.
TEST(ListingRun, No87ValueIsShownBeforeTheOpeningTexts) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {{"  hello", "hello\r\n"}, {"   ", ""}, {"", ""}, {"x y ", "x y \r\n"}};
  for (const auto& c : cases) {
    Checkbook book(nullptr);
    // The empty year answer ends the run at the first question, which keeps the expected output
    // short.
    const RunResult r = book.run("\n", {{"NO87", c.value}});
    EXPECT_EQ(r.output, std::string(c.shown) + OPENING + YEAR_QUESTION + "\r\n\r\n") << c.value;
  }
}

}  // namespace
}  // namespace booklist
