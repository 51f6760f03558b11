// The built program's command line: --help and --version answer and touch nothing; every
// other argument is refused with one line on standard error and status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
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

// The names in `text` that look like environment variables: whole words of upper-case
// letters, digits and '_' that start with a letter ("A4" and "LC_ALL" are; "Letter" is not).
std::set<std::string> variableNames(const std::string& text) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto inWord = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::set<std::string> names;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!inWord(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && inWord(text[end]))
      ++end;
    const std::string word = text.substr(i, end - i);
    const bool name = word.size() > 1 && upper(word[0]) &&
                      word.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    if (name) names.insert(word);
    i = end;
  }
  return names;
}

// The variables --help lists: the name column of its settings (a description starts in the
// 27th column, or on the next line after a long name), up to a blank line.
std::set<std::string> helpVariables(const std::string& help) {
  std::set<std::string> names;
  const std::size_t start = help.find("Settings come from the environment");
  if (start == std::string::npos) return names;
  std::istringstream lines(help.substr(help.find('\n', start) + 1));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    if (!line.starts_with("  ") || line[2] == ' ') continue;  // a description's second line
    const bool described = line.size() > 26 && line[25] == ' ';
    names.merge(variableNames(described ? line.substr(2, 23) : line.substr(2)));
  }
  return names;
}

// The variables the manual's ENVIRONMENT section lists: the tag line after each .TP.
std::set<std::string> manualVariables(const std::string& manual) {
  std::set<std::string> names;
  const std::size_t start = manual.find("\n.SH ENVIRONMENT\n");
  if (start == std::string::npos) return names;
  const std::size_t end = manual.find("\n.SH ", start + 1);
  std::istringstream lines(manual.substr(start, end - start));
  for (std::string line; std::getline(lines, line);) {
    if (line != ".TP") continue;
    std::string tag;
    std::getline(lines, tag);
    names.merge(variableNames(tag.substr(tag.find(' ') + 1)));  // not the macro's name
  }
  return names;
}

TEST(CommandLine, HelpNamesEveryVariableTheStatusesAndTheManual) {
  for (const char* argument : {"--help", "-h"}) {
    SCOPED_TRACE(argument);
    const ArgumentRun run(argument);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.errors, "");
    EXPECT_FALSE(run.touched);
    EXPECT_TRUE(run.result.output.starts_with("Usage: booklist\n")) << run.result.output;
    for (const char* word : {"130", "128+N", "man booklist"}) {
      EXPECT_NE(run.result.output.find(word), std::string::npos) << word;
    }
    // Every line fits a terminal of 80 columns.
    std::istringstream lines(run.result.output);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  // The same variables as the manual's ENVIRONMENT section, the spooler library's and the
  // terminal description's among them.
  const std::string help = ArgumentRun("--help").result.output;
  const std::set<std::string> listed = helpVariables(help);
  const std::set<std::string> manual = manualVariables(readFile(sourceDir() + "/doc/booklist.1"));
  EXPECT_EQ(listed, manual) << help;
  for (const char* variable :
       {"BOOKLIST_DRIVE_A", "BOOKLIST_DRIVE_Z", "BOOKLIST_LPT1", "BOOKLIST_PRINTER_TIMEOUT", "NO87",
        "TERM", "TERMINFO", "LC_PAPER", "CUPS_SERVER", "LPDEST", "PRINTER", "HOME"}) {
    EXPECT_EQ(listed.count(variable), 1u) << variable;
  }
}

TEST(CommandLine, AnyOtherArgumentIsRefusedBeforeAnythingHappens) {
  const struct {
    const char* arguments;  // shell words
    const char* named;      // as the refusal shows it
  } cases[] = {
      {"-H", "'-H'"},
      {"--helpx", "'--helpx'"},
      {"1987", "'1987'"},
      {"''", "''"},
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
  // --help, -h and --version stand alone: a second argument is refused as one, even one
  // that is known on its own.
  const struct {
    const char* arguments;
    const char* refused;
  } seconds[] = {
      {"--version --help",
       "booklist: --version takes no other argument ('--help' is a second one)"},
      {"--help --version",
       "booklist: --help takes no other argument ('--version' is a second one)"},
      {"-h -h", "booklist: -h takes no other argument ('-h' is a second one)"},
      {"--version extra more",
       "booklist: --version takes no other argument ('extra' is a second one)"},
  };
  for (const auto& c : seconds) {
    SCOPED_TRACE(c.arguments);
    const ArgumentRun run(c.arguments);
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.result.output, "");
    EXPECT_EQ(run.result.errors, std::string(c.refused) + "\n");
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
