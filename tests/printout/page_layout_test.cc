// The listing page, byte for byte, on the printer's channel.
#include "printout/page_layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "printout/printer_fixture.h"

namespace booklist {
namespace {

using testkit::makeRecord;
using testkit::Printer;
using testkit::RecordFields;

// Prints headings, record lines and page ends through a Printer fixture and compares the captured
// bytes with strings assembled from the pieces below. Every expected string rests on column
// arithmetic: zones are 14 positions wide, a line breaks by itself once 80 positions are filled,
// and control bytes change the count. A blank added to one of these constants therefore moves the
// zone stops and can turn one line end into two.
const std::string CRLF = "\r\n";
const std::string HEADING_START = "      CHECKBOOK LISTING FOR ";
const std::string COLUMN_HEADING = "      NO.     MTH     RECORD          COMMENT       AMOUNT";
// These 49 positions are the check number with its blanks (10), the month (6), three blanks, the
// record (15) and the comment (15), so the amount starts at position 50.
const std::string WORKED_LINE_START = "      101 JAN      GROCERY STORE  FOOD           ";

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// A new Printer for each call starts the line at column 0 and captures nothing else. Fields the
// caller leaves out keep the defaults, which give the worked line.
std::string recordLine(const RecordFields& fields) {
  Printer printer;
  printRecordLine(printer.channel, makeRecord(fields));
  return printer.bytes();
}

TEST(PageLayout, WorkedExampleHeading) {
  Printer printer;
  printPageHeading(printer.channel, "1987", 1, 2);
  // The heading start fills 28 positions and the year 4 more. From column 32 the zone move adds 10
  // blanks to reach 42, and the empty item adds a whole zone to reach 56.
  const std::string line = HEADING_START + "1987" + blanks(10) + blanks(14) + "PAGE  1  OF  2 ";
  ASSERT_EQ(line.size(), 71u);
  EXPECT_EQ(printer.bytes(), CRLF + CRLF + line + CRLF);
  EXPECT_EQ(printer.channel.column(), 0);
}

TEST(PageLayout, WorkedExampleRecordLine) {
  const std::string line = WORKED_LINE_START + "    $45.67" + " ";
  ASSERT_EQ(line.size(), 60u);
  EXPECT_EQ(recordLine({}), line + CRLF);

  const std::string notCancelled = recordLine({.amount = 123.45f, .cancelled = 0});
  EXPECT_EQ(notCancelled, WORKED_LINE_START + "   $123.45 NOT CANCELLED" + CRLF);
  EXPECT_EQ(notCancelled.find("   $123.45 NOT CANCELLED"), 49u);  // positions 50 to 73
}

// Only the value 1 suppresses the text. A test for non-zero would wrongly treat 256 and -1 as
// cancelled.
TEST(PageLayout, StatusText) {
  const struct {
    std::int16_t code;
    const char* status;
  } cases[] = {{1, " "},
               {0, " NOT CANCELLED"},
               {256, " NOT CANCELLED"},
               {8224, " NOT CANCELLED"},
               {-1, " NOT CANCELLED"}};
  for (const auto& c : cases) {
    EXPECT_EQ(recordLine({.cancelled = c.code}), WORKED_LINE_START + "    $45.67" + c.status + CRLF)
        << "code " << c.code;
  }
}

TEST(PageLayout, InvalidAmountKeepsTheStatusText) {
  const float cases[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float value : cases) {
    // The expected amount comes from amountText itself, so this checks what surrounds it and not
    // how such a value is spelled.
    EXPECT_EQ(recordLine({.amount = value, .cancelled = 0}),
              WORKED_LINE_START + amountText(value) + " NOT CANCELLED" + CRLF)
        << value;
  }
}

// With 13 characters the year ends at column 41, and two zone moves reach 42 and then 56. With 14
// it ends on the zone start 42, so its own move already goes to 56 and the next has no zone left.
// With 27 it ends at 55, one blank short of 56.
TEST(PageLayout, YearTextLengthsInTheHeading) {
  const std::string page = "PAGE  3  OF  9 ";
  const struct {
    std::size_t length;
    std::string afterYear;
  } cases[] = {
      {13, blanks(1) + blanks(14) + page + CRLF},  // PAGE at position 57
      {14, blanks(14) + CRLF + page + CRLF},       // the empty item's zone move ends the line
      {27, blanks(1) + CRLF + page + CRLF},
  };
  for (const auto& c : cases) {
    const std::string year(c.length, '9');
    Printer printer;
    printPageHeading(printer.channel, year, 3, 9);
    EXPECT_EQ(printer.bytes(), CRLF + CRLF + HEADING_START + year + c.afterYear)
        << c.length << " characters";
  }
}

TEST(PageLayout, EmptyPageAndListingEnd) {
  Printer printer;
  printPageHeading(printer.channel, "1987", 1, 1);
  printColumnHeading(printer.channel);
  printPageEnd(printer.channel);
  const std::string heading = HEADING_START + "1987" + blanks(24) + "PAGE  1  OF  1 ";
  EXPECT_EQ(printer.bytes(),
            CRLF + CRLF + heading + CRLF + CRLF + COLUMN_HEADING + CRLF + CRLF + "\x0C" + CRLF);
  printPageEnd(printer.channel);
  // The second page end adds just a form feed and a line end, so the empty line before the first
  // form feed belongs to the column heading.
  EXPECT_TRUE(printer.bytes().ends_with("\x0C\r\n\x0C\r\n"));
  EXPECT_EQ(printer.channel.column(), 0);
}

// A record line of exactly 80 positions: five-digit check number, 15-character amount.
const RecordFields WIDE{
    .checkNumber = -12345, .month = "JAN   ", .amount = 10000000000.0f, .cancelled = 0};
const std::string WIDE_TAIL = "   GROCERY STORE  FOOD           % $10000.00E+06 NOT CANCELLED";

TEST(PageLayout, EightyPositionLineThenAnEmptyLine) {
  const std::string line = "     -12345 JAN   " + WIDE_TAIL;
  ASSERT_EQ(line.size(), 80u);
  // The 80th position triggers the automatic break, and the line end of the record line still
  // follows, which leaves an empty line.
  EXPECT_EQ(recordLine(WIDE), line + CRLF + CRLF);
}

// A line short of the last column goes to the printer whole, unless a byte in it acts on
// the printer: then the byte rules give it as they give every line.
TEST(PageLayout, ShortLinesWholeOrByTheByteRules) {
  const struct {
    const char* name;
    RecordFields fields;
    std::string line;
  } cases[] = {
      {"79 positions",
       {.checkNumber = -12345, .amount = -10000000.0f, .cancelled = 0},
       "     -12345 JAN      GROCERY STORE  FOOD           %-$10000000.00 NOT CANCELLED" + CRLF},
      {"CR in the month",
       {.month = "JA\rN  "},
       "      101 JA\r\nN     GROCERY STORE  FOOD               $45.67 " + CRLF},
      {"BS in the record",
       {.record = "GROCERY\bSTORE  "},
       "      101 JAN      GROCERY\bSTORE  FOOD               $45.67 " + CRLF},
      {"LF in the comment",
       {.comment = "FOOD\n          "},
       "      101 JAN      GROCERY STORE  FOOD\n              $45.67 " + CRLF},
  };
  for (const auto& c : cases) {
    // The first case adds up to 12 + 6 + 3 + 15 + 15 + 14 + 14 = 79 positions, one below the
    // break, so a single CR LF ends it.
    EXPECT_EQ(recordLine(c.fields), c.line) << c.name;
  }
}

// Each month is six bytes long, as in the plain case that fills 80 positions. A control byte takes
// no position, so the other lines stay below 80 and lose the second CR LF: a TAB leaves 79, and a
// backspace leaves 78 because it also takes one back.
TEST(PageLayout, ControlBytesInsideTextFields) {
  const struct {
    const char* name;
    std::string month;
    std::string printed;  // the month as it reaches the printer
    std::string lineEnd;
  } cases[] = {
      {"plain: the automatic break", "JAN   ", "JAN   ", CRLF + CRLF},
      {"CR gets its LF, restarts the column", "JA\rN  ", "JA\r\nN  ", CRLF},
      {"LF is sent, column unchanged", "JA\nN  ", "JA\nN  ", CRLF},
      {"CR LF in the field", "J\r\nAN ", "J\r\n\nAN ", CRLF},
      {"FF", "JA\fN  ", "JA\fN  ", CRLF},
      {"TAB", "JA\tN  ", "JA\tN  ", CRLF},
      {"NUL", std::string("JA\0N  ", 6), std::string("JA\0N  ", 6), CRLF},
      {"BS steps back", "JAN\b  ", "JAN\b  ", CRLF},
      {"CR at the field's end", "JAN  \r", "JAN  \r\n", CRLF},
  };
  for (const auto& c : cases) {
    RecordFields fields = WIDE;
    fields.month = c.month;
    EXPECT_EQ(recordLine(fields), "     -12345 " + c.printed + WIDE_TAIL + c.lineEnd) << c.name;
  }
}

}  // namespace
}  // namespace booklist
