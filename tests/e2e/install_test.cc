// End to end: the install rules, run into a temporary root (DESTDIR) as the Debian package's
// build runs them, and the program installed there run on a checkbook, into a file and into a
// PDF through the installed PDF module; and the manual page it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/pdf_module.h"
#include "support/cups_server.h"
#include "support/pdf_picture.h"
#include "support/pdf_text.h"
#include "support/process.h"

namespace booklist::testkit {
namespace {

namespace fs = std::filesystem;

TEST(InstallTest, InstalledProgramPrintsTheListing) {
  const std::string missing = missingTools({"cmake"});
  if (!missing.empty()) GTEST_SKIP() << "install test needs: " << missing;

  TempDir dir;
  const std::string root = dir.file("root");
  const RunResult installed = runShell("DESTDIR='" + root + "' cmake --install '" +
                                       std::string(BOOKLIST_BUILD_DIR) + "' 2>&1");
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  const std::string prefix = root + BOOKLIST_INSTALL_PREFIX;
  // A build with PDF support installs its module too.
  const bool pdfBuild = fileExists(fs::path(binaryPath()).replace_filename(PDF_MODULE_FILE));

  EXPECT_EQ(readFile(prefix + "/share/man/man1/booklist.1"),
            readFile(sourceDir() + "/doc/booklist.1"));

  const std::string drive = dir.file("drive");
  fs::create_directory(drive);
  writeFile(drive + "/1987CKBK.DAT", readFile(sourceDir() + "/example/1987CKBK.DAT"));
  RunOptions run;
  run.program = prefix + "/bin/booklist";
  run.input = "1987\nA\n";
  run.env = {{"BOOKLIST_DRIVE_A", drive}, {"BOOKLIST_LPT1", dir.file("listing.txt")}};
  const RunResult result = runProcess(run);
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  ASSERT_TRUE(fileExists(dir.file("listing.txt")));
  const std::string listing = readFile(dir.file("listing.txt"));
  EXPECT_TRUE(listing.starts_with("\r\n\r\n      CHECKBOOK LISTING FOR 1987")) << listing;
  EXPECT_TRUE(listing.ends_with("\f\r\n\f\r\n"));

  // The installed program finds the module in its own tree (lib/booklist or, in a
  // multiarch layout, lib/<triplet>/booklist), not in the build's.
  if (!pdfBuild) return;
  EXPECT_FALSE(fileExists(prefix + "/bin/" + PDF_MODULE_FILE));
  run.env["BOOKLIST_LPT1"] = "pdf:" + dir.file("listing.pdf");
  run.env["LANG"] = "C";
  const RunResult pdfRun = runProcess(run);
  ASSERT_EQ(pdfRun.exitStatus, 0) << pdfRun.output << pdfRun.errors;
  const std::string pdf = readFile(dir.file("listing.pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 16);
  if (popplerInstalled()) {
    EXPECT_EQ(pdfInfo(dir.file("listing.pdf"), "Page size").find("595.276 x 841.89"), 0u);
    // A sheet for each form feed of the printer's bytes but the last, which ejects a blank.
    const auto sheets = std::count(listing.begin(), listing.end(), '\f') - 1;
    EXPECT_EQ(pdfPageCount(dir.file("listing.pdf")), sheets);
  }
  if (qpdfInstalled()) {
    EXPECT_EQ(qpdfProblems(dir.file("listing.pdf")), "");
  }
}

// Both manual pages, on a UTF-8 terminal and in the C locale (where man renders to ASCII and
// a character with no ASCII form is a warning), and through man itself where it is there.
TEST(ManualPageTest, RendersWithoutWarnings) {
  const std::string missing = missingTools({"groff"});
  if (!missing.empty()) GTEST_SKIP() << "manual page test needs: " << missing;
  const bool haveMan = missingTools({"man"}).empty();
  for (const char* page : {"booklist.1", "booklist-export.1"}) {
    const std::string path = "'" + sourceDir() + "/doc/" + page + "'";
    std::vector<std::string> renders = {"groff -man -Tutf8 -ww -z " + path,
                                        "groff -man -Tascii -ww -z " + path};
    if (haveMan) {
      for (const char* locale : {"C.UTF-8", "C"}) {
        renders.push_back(std::string("LC_ALL=") + locale + " MANWIDTH=80 man --warnings -l " +
                          path + " >/dev/null");
      }
    }
    for (const std::string& render : renders) {
      SCOPED_TRACE(render);
      const RunResult r = runShell(render + " 2>&1");
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.output, "");
    }
  }
}

}  // namespace
}  // namespace booklist::testkit
