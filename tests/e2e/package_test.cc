// End to end: the Debian package made by cpack, unpacked with dpkg-deb into a temporary root,
// and the program installed there run on a checkbook, into a file and into a PDF through the
// installed PDF module; and the manual page it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/pdf_module.h"
#include "support/cups_server.h"
#include "support/pdf_text.h"
#include "support/process.h"

namespace booklist::testing {
namespace {

namespace fs = std::filesystem;

TEST(PackageTest, InstalledProgramPrintsTheListing) {
  const std::string missing = missingTools({"cpack", "dpkg-deb", "dpkg-shlibdeps"});
  if (!missing.empty()) GTEST_SKIP() << "package test needs: " << missing;

  TempDir dir;
  const RunResult packed = runShell("cd '" + dir.path() + "' && cpack -G DEB --config '" +
                                    std::string(BOOKLIST_BUILD_DIR) + "/CPackConfig.cmake' -B '" +
                                    dir.file("out") + "' 2>&1");
  ASSERT_EQ(packed.exitStatus, 0) << packed.output;
  std::vector<std::string> debs;
  for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path());
  }
  ASSERT_EQ(debs.size(), 1u) << packed.output;
  const std::string& deb = debs[0];
  // A build with PDF support packs its module, whose libraries join the Depends line.
  const bool pdfBuild = fileExists(fs::path(binaryPath()).replace_filename(PDF_MODULE_FILE));

  const RunResult fields = runShell("dpkg-deb -f '" + deb + "' Package Depends Maintainer");
  EXPECT_NE(fields.output.find("Package: booklist\n"), std::string::npos) << fields.output;
  // The Depends line comes from the libraries the binary links, the C library among them.
  const auto depends = fields.output.find("Depends: ");
  ASSERT_NE(depends, std::string::npos) << fields.output;
  EXPECT_NE(
      fields.output.substr(depends, fields.output.find('\n', depends) - depends).find("libc6"),
      std::string::npos)
      << fields.output;
  EXPECT_NE(fields.output.find("Maintainer: "), std::string::npos) << fields.output;
  if (pdfBuild) {
    EXPECT_NE(fields.output.find("libcairo2"), std::string::npos) << fields.output;
  }

  const std::string root = dir.file("root");
  const RunResult unpacked = runShell("dpkg-deb -x '" + deb + "' '" + root + "' 2>&1");
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.output;
  EXPECT_TRUE(fileExists(root + "/usr/share/man/man1/booklist.1.gz"));
  EXPECT_FALSE(fileExists(root + "/usr/share/man/man1/booklist.1"));
  const std::string page = runShell("zcat '" + root + "/usr/share/man/man1/booklist.1.gz'").output;
  EXPECT_EQ(page, readFile(sourceDir() + "/doc/booklist.1"));

  const std::string drive = dir.file("drive");
  fs::create_directory(drive);
  writeFile(drive + "/1987CKBK.DAT", readFile(sourceDir() + "/example/1987CKBK.DAT"));
  RunOptions run;
  run.program = root + "/usr/bin/booklist";
  run.input = "1987\nA\n";
  run.env = {{"BOOKLIST_DRIVE_A", drive}, {"BOOKLIST_LPT1", dir.file("listing.txt")}};
  const RunResult result = runProgram(run);
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  ASSERT_TRUE(fileExists(dir.file("listing.txt")));
  const std::string listing = readFile(dir.file("listing.txt"));
  EXPECT_TRUE(listing.starts_with("\r\n\r\n      CHECKBOOK LISTING FOR 1987")) << listing;
  EXPECT_TRUE(listing.ends_with("\f\r\n\f\r\n"));

  // The installed program finds the module in its own tree, not in the build's.
  if (!pdfBuild) return;
  EXPECT_FALSE(fileExists(root + "/usr/bin/" + PDF_MODULE_FILE));
  run.env["BOOKLIST_LPT1"] = "pdf:" + dir.file("listing.pdf");
  run.env["LANG"] = "C";
  const RunResult pdfRun = runProgram(run);
  ASSERT_EQ(pdfRun.exitStatus, 0) << pdfRun.output << pdfRun.errors;
  const std::string pdf = readFile(dir.file("listing.pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 16);
  if (popplerInstalled()) {
    EXPECT_EQ(pdfInfo(dir.file("listing.pdf"), "Page size").find("595.276 x 841.89"), 0u);
    // A sheet for each form feed of the printer's bytes but the last, which ejects a blank.
    const auto sheets = std::count(listing.begin(), listing.end(), '\f') - 1;
    EXPECT_EQ(pdfPageCount(dir.file("listing.pdf")), sheets);
  }
}

TEST(ManualPageTest, RendersWithoutWarnings) {
  const std::string missing = missingTools({"groff"});
  if (!missing.empty()) GTEST_SKIP() << "manual page test needs: " << missing;
  const RunResult r =
      runShell("groff -man -Tutf8 -ww -z '" + sourceDir() + "/doc/booklist.1' 2>&1");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace booklist::testing
