// The built program's command line: --help and --version answer and touch nothing; every
// other argument is refused with one line on standard error and status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

// The version of the newest entry of debian/changelog: "booklist (1.0.0) unstable; ...".
std::string changelogVersion() {
  const std::string log = readFile(sourceDir() + "/debian/changelog");
  const std::size_t open = log.find('(');
  const std::size_t close = log.find(')', open);
  return log.substr(open + 1, close - open - 1);
}

// The program run with `arguments` (shell words) in an empty working folder whose drive A
// and printer lie there too; `touched` tells whether anything appeared in it.
struct ArgumentRun {
  TempDir dir;
  RunResult result;
  bool touched = false;

  explicit ArgumentRun(const std::string& arguments) {
    result = runShell("cd " + quoted(dir.path()) + " && BOOKLIST_DRIVE_A=. BOOKLIST_LPT1=out.prn " +
                      quoted(binaryPath()) + " " + arguments + " </dev/null");
    touched = !std::filesystem::is_empty(dir.path());
  }
};

TEST(CommandLine, VersionIsTheProjectsAndMatchesTheChangelog) {
  const ArgumentRun run("--version");
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.output, "booklist " + changelogVersion() + "\n");
  // The manual page's header names the same version.
  EXPECT_NE(
      readFile(sourceDir() + "/doc/booklist.1").find("\"booklist " + changelogVersion() + "\""),
      std::string::npos);
  EXPECT_EQ(run.result.errors, "");
  EXPECT_FALSE(run.touched);
}

TEST(CommandLine, HelpNamesEveryVariableTheStatusesAndTheManual) {
  const ArgumentRun run("--help");
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.errors, "");
  EXPECT_FALSE(run.touched);
  EXPECT_TRUE(run.result.output.starts_with("Usage: booklist\n")) << run.result.output;
  for (const char* word : {"130", "128+N", "man booklist"}) {
    EXPECT_NE(run.result.output.find(word), std::string::npos) << word;
  }
  // The variables, each as the manual names it too.
  const std::string manual = readFile(sourceDir() + "/doc/booklist.1");
  for (const char* variable : {"BOOKLIST_DRIVE_A", "BOOKLIST_LPT1", "BOOKLIST_PRINTER_TIMEOUT",
                               "NO87", "TERM", "LC_PAPER"}) {
    EXPECT_NE(run.result.output.find(variable), std::string::npos) << variable;
    EXPECT_NE(manual.find(variable), std::string::npos) << variable;
  }
}

TEST(CommandLine, AnyOtherArgumentIsRefusedBeforeAnythingHappens) {
  const struct {
    const char* arguments;  // shell words
    const char* named;      // as the refusal shows it
  } cases[] = {
      {"-h", "'-h'"},
      {"--helpx", "'--helpx'"},
      {"1987", "'1987'"},
      {"''", "''"},
      {"--help --version", "'--version'"},
      {"--version extra", "'extra'"},
      {"-- --help", "'--'"},
      {"\"$(printf '\\033[2J\\\\')\"", "'\\x1b[2J\\x5c'"},  // no control byte reaches stderr
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ArgumentRun run(c.arguments);
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.result.output, "");
    EXPECT_EQ(run.result.errors, std::string("booklist: unknown argument ") + c.named +
                                     " (booklist --help lists what it takes)\n");
    EXPECT_FALSE(run.touched);
  }
}

// On a terminal no answer clears the screen or changes a mode: what the shell showed before
// stays in sight above the answer.
TEST(CommandLine, TheAnswersLeaveTheTerminalAlone) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* argument;
    const char* answer;  // the answer's last line
    const char* status;
    bool fitsBelow;  // the answer is short enough to leave the earlier lines in sight
  } cases[] = {
      {"--help", "The manual: man booklist", "EXIT=0", false},
      {"--version", "booklist 1", "EXIT=0", true},
      {"--bad", "booklist: unknown argument '--bad'", "EXIT=2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    PaneRun run(std::string("args") + c.argument);
    run.pane.run("echo BEF\"\"ORE");
    ASSERT_TRUE(run.pane.waitForText("\nBEFORE\n")) << run.pane.shown();
    run.start(binaryPath() + " " + c.argument, "", "echo EXIT=$s");
    run.expectTerminalGivenBack();
    ASSERT_TRUE(run.pane.waitForText(c.status)) << run.pane.shown();
    const std::string shown = run.pane.shown();
    if (c.fitsBelow) {
      EXPECT_NE(shown.find("\nBEFORE\n"), std::string::npos) << shown;
    }
    EXPECT_NE(shown.find(c.answer), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace booklist::testkit
