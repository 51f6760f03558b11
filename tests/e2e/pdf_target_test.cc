// The printer target pdf:PATH end to end: the example checkbook listed into a PDF whose
// pages hold the printer's own lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "pdf/pdf_module.h"
#include "support/pdf_picture.h"
#include "support/pdf_text.h"
#include "support/process.h"

namespace booklist {
namespace {

using namespace testkit;

namespace fs = std::filesystem;

// The PDF module beside the program: a build with PDF support.
bool pdfBuild() {
  return fileExists(fs::path(binaryPath()).replace_filename(PDF_MODULE_FILE).string());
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
  while (!pages.empty() && pages.back().empty())
    pages.pop_back();
  return pages;
}

RunResult listInto(const std::string& printer, const TempDir& drive,
                   const std::string& program = "") {
  RunOptions options;
  options.program = program;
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
    if (qpdfInstalled()) {
      EXPECT_EQ(qpdfProblems(pdf), "") << records;
    }
    // The example's pages look as they were drawn by the renderer before this one.
    if (records == 69) {
      for (int page : {1, 2}) {
        const std::string reference =
            sourceDir() + "/tests/pdf/data/example_page" + std::to_string(page) + "_50dpi.png";
        EXPECT_LE(differingShare(pdfPagePicture(pdf, page, 50), pngPicture(reference)), 0.01)
            << reference;
      }
    }
  }
}

// The largest year file: 596 pages, each the listing's own text, pages 1 and 300 as they
// were drawn before; qpdf finds nothing wrong with the document.
TEST(PdfTarget, LargestListingKeepsEveryPageAndItsLook) {
  if (!pdfBuild() || !popplerInstalled() || !qpdfInstalled())
    GTEST_SKIP() << "no PDF support, no poppler-utils or no qpdf";
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::largeCheckbook(4194239));
  ASSERT_EQ(listInto(out.file("printer.prn"), drive).exitStatus, 0);
  const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive);
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::string pdf = out.file("listing.pdf");
  EXPECT_EQ(qpdfProblems(pdf), "");

  const auto pages = listingPages(readFile(out.file("printer.prn")));
  ASSERT_EQ(pages.size(), 596u);
  ASSERT_EQ(pdfPageCount(pdf), 596);
  // The whole text at once: pdftotext ends every page with a form feed.
  const std::string pitch = std::to_string(pdfColumnPitch(pdf, "CHECKBOOK"));
  const std::string text =
      commandOutput("pdftotext -layout -fixed " + pitch + " '" + pdf + "' - 2>/dev/null");
  std::vector<std::vector<std::string>> textPages(1);
  for (const std::string& line : splitLines(text)) {
    std::string rest = line;
    while (!rest.empty() && rest.front() == '\f') {
      textPages.emplace_back();
      rest.erase(0, 1);
    }
    textPages.back().push_back(rest);
  }
  if (textPages.back().empty() || textPages.back() == std::vector<std::string>{""})
    textPages.pop_back();
  ASSERT_EQ(textPages.size(), pages.size());
  for (std::size_t page = 0; page < pages.size(); ++page) {
    EXPECT_EQ(normalised(textPages[page]), normalised(pages[page])) << "page " << page + 1;
  }
  for (int page : {1, 300}) {
    const std::string reference =
        sourceDir() + "/tests/pdf/data/large_page" + std::to_string(page) + "_50dpi.png";
    EXPECT_LE(differingShare(pdfPagePicture(pdf, page, 50), pngPicture(reference)), 0.01)
        << reference;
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

// SIGTERM in the middle of the largest listing: the pdf: port's signal hook removes the
// temporary file, and no PDF appears.
TEST(PdfTarget, SignalDuringTheListingLeavesNothing) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::largeCheckbook(4194239));
  writeFile(drive.file("answers"), "1987\nA\n");
  const RunResult r = runShell("'" + binaryPath() + "' <'" + drive.file("answers") +
                                   "' >/dev/null & pid=$!\n"
                                   "for i in $(seq 1000); do ls '" +
                                   out.path() +
                                   "' | grep -q '[.]part$' && break; "
                                   "sleep 0.01; done\n"
                                   "ls '" +
                                   out.path() + "'; kill -TERM $pid; wait $pid; echo \"status $?\"",
                               {{"BOOKLIST_DRIVE_A", drive.path()},
                                {"BOOKLIST_LPT1", "pdf:" + out.file("listing.pdf")},
                                {"LANG", "C"}});
  // The temporary file was there while the listing ran, and the signal ended the run.
  EXPECT_NE(r.output.find(".part\nstatus 143\n"), std::string::npos) << r.output;
  EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "");
}

// The program copied to a folder of its own, beside what stands there for its module: with no
// usable module a pdf: target is a printer that cannot be had, as in a build without PDF
// support, and the program runs as before up to the first printed byte.
TEST(PdfTarget, NoUsableModuleIsDeviceUnavailable) {
  const std::string libc =
      commandOutput("ldd '" + binaryPath() + "' | awk '$1 ~ /^libc[.]so/ { printf \"%s\", $3 }'");
  ASSERT_FALSE(libc.empty());
  const struct {
    const char* name;
    std::string module;  // a shell command that makes the module file in $1; empty: none
  } cases[] = {
      {"no module", ""},
      {"not a library", "printf 'not a library' > \"$1\""},
      {"a library without the entry table", "ln -s '" + libc + "' \"$1\""},
  };
  for (const auto& c : cases) {
    TempDir drive, bin, out;
    writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
    fs::copy_file(binaryPath(), bin.file("booklist"));
    fs::permissions(bin.file("booklist"), fs::perms::owner_all);
    if (!c.module.empty()) {
      const RunResult made = runShell("set -- '" + bin.file(PDF_MODULE_FILE) + "'; " + c.module);
      ASSERT_EQ(made.exitStatus, 0) << c.name << ": " << made.output;
    }
    const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive, bin.file("booklist"));
    EXPECT_EQ(r.exitStatus, 68) << c.name;
    EXPECT_NE(r.output.find("A:1987CKBK.DAT"), std::string::npos) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find("Device unavailable in module BOOKLIST at address 0000:0013"),
              std::string::npos)
        << c.name << ": " << r.output;
    EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "") << c.name;
    EXPECT_EQ(r.errors, c.module.empty()
                            ? "booklist: PDF output is not installed (booklist-pdf.so not found)\n"
                            : "booklist: PDF output is not installed (booklist-pdf.so cannot be "
                              "loaded)\n")
        << c.name;
  }
}

}  // namespace
}  // namespace booklist
