// End to end: the listing printed through a private CUPS spooler into PDF, checked page by page
// with pdftotext: one PDF page per listing page, nothing spilled onto a page of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "checkbook_generator.h"
#include "support/cups_server.h"
#include "support/pdf_text.h"
#include "support/process.h"
#include "yearfile/check_record.h"

namespace booklist::testkit {
namespace {

// The text-filter options of the README and the man page: 80 positions and 62 lines fit on a
// Letter or an A4 page with the filter's margins.
constexpr const char* RECIPE = "-o cpi=12 -o lpi=8";
constexpr int ROWS = 55;

std::string collapseBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// Courier's standard encoding draws ' and ` as curly quotes, and pdftotext reads them back so.
std::string plainQuotes(std::string text) {
  for (const auto& [curly, plain] : {std::pair{"\u2019", "'"}, std::pair{"\u2018", "`"}}) {
    for (auto at = text.find(curly); at != std::string::npos; at = text.find(curly, at)) {
      text.replace(at, std::strlen(curly), plain);
    }
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(plainQuotes(text));
  for (std::string line; std::getline(in, line, '\n');) {
    const std::string collapsed = collapseBlanks(line);
    if (!collapsed.empty() && collapsed != "\f") lines.push_back(collapsed);
  }
  return lines;
}

// A year file of COUNT cancelled checks numbered 1001 on, paid to "PAYEE nnn".
std::string generatedYear(int count) {
  std::vector<tools::CheckEntry> entries;
  for (int i = 1; i <= count; ++i) {
    char payee[16];
    std::snprintf(payee, sizeof payee, "PAYEE %03d", i);
    tools::CheckEntry entry;
    entry.checkNumber = static_cast<std::int16_t>(1000 + i);
    entry.month = "MAR";
    entry.record = payee;
    entry.comment = "RENT";
    entry.amount = 10.0f * static_cast<float>(i);
    entries.push_back(entry);
  }
  return tools::yearFileBytes(entries);
}

std::string exampleYear() {
  return readFile(sourceDir() + "/example/1987CKBK.DAT");
}

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What pdftotext shows of a record's line, blanks collapsed: its check number and, when they
// are plain text, its month, record and comment.
std::string expectedRecordStart(const CheckRecord& r) {
  std::string start = std::to_string(r.checkNumber());
  const std::string texts =
      std::string(r.month()) + "   " + std::string(r.record()) + std::string(r.comment());
  if (printable(texts)) start += " " + collapseBlanks(texts);
  return collapseBlanks(start);
}

struct SpoolCase {
  const char* name;
  std::optional<std::string> lpt1;  // unset: the program's default, lp -s to the default queue
  std::string (*yearFile)();
  int pageCount;
};

std::string year120() {
  return generatedYear(120);
}
std::string year55() {
  return generatedYear(55);
}

const std::string PIPED = std::string("|lp -s -d ") + CupsServer::QUEUE + " " + RECIPE;

const SpoolCase CASES[] = {
    {"ExampleToTheDefaultQueue", std::nullopt, exampleYear, 0},
    {"ExampleThroughPipedLp", PIPED, exampleYear, 0},
    {"ThreePagesLetter", PIPED, year120, 3},
    {"ThreePagesA4", PIPED + " -o media=A4", year120, 3},
    {"OneFullPage", PIPED, year55, 1},
};

void PrintTo(const SpoolCase& c, std::ostream* os) {
  *os << c.name;
}

class SpoolerTest : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(SpoolerTest, EveryListingPageIsOnePdfPage) {
  const std::string missing = missingSpoolerTools();
  if (!missing.empty()) GTEST_SKIP() << "CUPS spooler test needs: " << missing;
  const SpoolCase& c = GetParam();

  TempDir dir;
  const std::string drive = dir.file("drive");
  std::filesystem::create_directory(drive);
  const std::string year = c.yearFile();
  writeFile(drive + "/1987CKBK.DAT", year);
  const std::vector<CheckRecord> records = tools::checkRecords(year);
  const int pageCount = c.pageCount > 0
                            ? c.pageCount
                            : std::max(1, (static_cast<int>(records.size()) + ROWS - 1) / ROWS);

  CupsServer cups(dir.file("cups"));
  // The recipe for the program's default printer is the queue's own defaults.
  if (!c.lpt1) {
    cups.admin(std::string("-p ") + CupsServer::QUEUE + " -o cpi-default=12 -o lpi-default=8");
  }

  RunOptions run;
  run.input = "1987\nA\n";
  run.env = cups.clientEnvironment();
  run.env["BOOKLIST_DRIVE_A"] = drive;
  if (c.lpt1) run.env["BOOKLIST_LPT1"] = *c.lpt1;
  const RunResult result = runProgram(run);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;

  const std::vector<std::string> pdfs = cups.waitForPdfs(1, 60);
  ASSERT_EQ(pdfs.size(), 1u) << cups.errorLog();
  const std::string& pdf = pdfs[0];
  // After the last page the listing's extra form feed gives one blank page, and the line end
  // after it another, since the filter puts out whatever the last form feed leaves.
  ASSERT_EQ(pdfPageCount(pdf), pageCount + 2) << cups.errorLog();

  std::size_t next = 0;  // the record expected next
  for (int page = 1; page <= pageCount; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::vector<std::string> lines = linesOf(pdfPageText(pdf, page));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CHECKBOOK LISTING FOR 1987 PAGE " + std::to_string(page) + " OF " +
                            std::to_string(pageCount));
    EXPECT_EQ(lines[1], "NO. MTH RECORD COMMENT AMOUNT");
    const std::size_t onPage = std::min<std::size_t>(ROWS, records.size() - next);
    ASSERT_EQ(lines.size(), 2 + onPage);
    for (std::size_t i = 0; i < onPage; ++i, ++next) {
      const std::string expected = expectedRecordStart(records[next]);
      EXPECT_EQ(lines[2 + i].substr(0, expected.size()), expected) << "record " << next + 1;
    }
  }
  for (int page = pageCount + 1; page <= pageCount + 2; ++page) {
    EXPECT_TRUE(linesOf(pdfPageText(pdf, page)).empty()) << "page " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, SpoolerTest, ::testing::ValuesIn(CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace booklist::testkit
