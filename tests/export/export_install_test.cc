// booklist-export as installed: the install rules put the program and its manual page in
// place, and the page renders without a warning.
#include <gtest/gtest.h>

#include <string>

#include "export/export_fixture.h"

namespace booklist::testkit {
namespace {

// Installs the build into an empty temporary root, compares the manual page put there with the
// source's, exports a year file with the installed program, and has groff format the source page.
TEST(ExportInstall, ProgramAndManualPage) {
  TempDir dir;
  const std::string root = dir.file("root");
  // DESTDIR goes in front of the configured prefix, so the files land below the temporary root and
  // the machine's real prefix is not touched.
  const RunResult installed = runShell("DESTDIR=" + shellQuoted(root) + " cmake --install " +
                                       shellQuoted(BOOKLIST_BUILD_DIR) + " 2>&1");
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  const std::string prefix = root + BOOKLIST_INSTALL_PREFIX;
  EXPECT_EQ(readFile(prefix + "/share/man/man1/booklist-export.1"),
            readFile(sourceDir() + "/doc/booklist-export.1"));
  writeFile(dir.file("1987CKBK.DAT"), tools::yearFileBytes(exportFixture()));
  const RunResult run = runShell(shellQuoted(prefix + "/bin/booklist-export") + " --format qif " +
                                 shellQuoted(dir.file("1987CKBK.DAT")));
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(run.output.starts_with("!Type:Bank\nD01/01/1987\nT-45.67\nN101\n")) << run.output;

  // -z suppresses the formatted page and -ww turns on all warnings, so what 2>&1 gathers is
  // warnings alone and has to be empty.
  const RunResult page = runShell("groff -man -Tutf8 -ww -z " +
                                  shellQuoted(sourceDir() + "/doc/booklist-export.1") + " 2>&1");
  EXPECT_EQ(page.exitStatus, 0);
  EXPECT_EQ(page.output, "");
}

}  // namespace
}  // namespace booklist::testkit
