// The printer target pdf:PATH end to end: the example checkbook listed into a PDF whose
// pages hold the printer's own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/pdf_text.h"
#include "support/process.h"

namespace booklist {
namespace {

using namespace testing;

bool pdfBuild() {
  return commandOutput("ldd '" + binaryPath() + "'").find("libcairo") != std::string::npos;
}

// The lines of each printed page of the printer's bytes, split at the form feeds.
std::vector<std::vector<std::string>> listingPages(const std::string& listing) {
  std::vector<std::vector<std::string>> pages(1);
  for (std::string& line : splitLines(listing)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "\f") {
      pages.emplace_back();
    } else {
      pages.back().push_back(line);
    }
  }
  // The closing form feed ejects an empty sheet, which the PDF leaves out.
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

RunResult listInto(const std::string& printer, const TempDir& drive) {
  RunOptions options;
  options.input = "1987\nA\n";
  options.env = {{"BOOKLIST_DRIVE_A", drive.path()}, {"BOOKLIST_LPT1", printer}, {"LANG", "C"}};
  return runProgram(options);
}

TEST(PdfTarget, EachListingPageIsOneSheetWithThePrintersLines) {
  if (!pdfBuild() || !popplerInstalled()) GTEST_SKIP() << "no PDF support or no poppler-utils";
  for (std::size_t records : {69u, 130u}) {
    TempDir drive, out;
    std::vector<tools::CheckEntry> entries = tools::exampleCheckbook();
    while (entries.size() < records)
      entries.push_back(entries[entries.size() % 69]);
    entries.resize(records);
    writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(entries));

    ASSERT_EQ(listInto(out.file("printer.prn"), drive).exitStatus, 0);
    const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive);
    ASSERT_EQ(r.exitStatus, 0) << r.output;

    const std::string pdf = out.file("listing.pdf");
    const auto pages = listingPages(readFile(out.file("printer.prn")));
    ASSERT_EQ(pdfPageCount(pdf), static_cast<int>(pages.size())) << records;
    EXPECT_EQ(pdfInfo(pdf, "Page size").find("595.276 x 841.89"), 0u);  // A4 for the C locale
    const double pitch = pdfColumnPitch(pdf, "CHECKBOOK");
    for (std::size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(normalised(splitLines(pdfPageText(pdf, static_cast<int>(page) + 1, pitch))),
                normalised(pages[page]))
          << records << " records, page " << page + 1;
    }
  }
}

TEST(PdfTarget, UnwritablePathIsDeviceUnavailableAndLeavesNothing) {
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
  const RunResult r = listInto("pdf:" + out.file("missing/listing.pdf"), drive);
  EXPECT_EQ(r.exitStatus, 68);
  EXPECT_NE(r.output.find("Device unavailable in module BOOKLIST at address 0000:0013"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "");
}

}  // namespace
}  // namespace booklist
