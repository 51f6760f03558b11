// The console on a real pseudo-terminal: a tmux pane of 80 x 25 runs the console probe;
// what the pane shows, and the terminal's modes, cursor and scroll region after the end.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

// The probe started in the pane between two readings of the terminal's modes; DONE shows
// after the second.
struct ProbeRun : PaneRun {
  explicit ProbeRun(const std::string& test) : PaneRun("console-" + test) {
    start(BOOKLIST_CONSOLE_PROBE, "", "echo DONE");
  }
  bool finished() const {
    return pane.waitFor([&] { return fileExists(dir.file("after")); }) && pane.waitForText("DONE");
  }
  void expectTerminalGivenBack() const {
    ASSERT_TRUE(finished()) << pane.shown();
    PaneRun::expectTerminalGivenBack();
  }
};

TEST(TerminalTmux, TheDialogueAsShownAndTheModesGivenBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ProbeRun run("dialogue");
  ASSERT_TRUE(run.pane.waitForText("FIRST ?")) << run.pane.shown();
  EXPECT_EQ(run.pane.state(), "1 0 23\n");  // text area above the function-key line
  EXPECT_EQ(run.pane.keypad(), KEYPAD_APPLICATION);
  run.pane.typeLiteral("1987");
  run.pane.key("Enter");
  ASSERT_TRUE(run.pane.waitForText("SECOND ?")) << run.pane.shown();
  run.pane.typeLiteral("A");
  run.pane.key("Enter");
  run.expectTerminalGivenBack();
  const std::vector<std::string> lines = run.pane.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "CONSOLE PROBE");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "FIRST ? 1987");
  EXPECT_EQ(lines[3], "SECOND ? A");
  EXPECT_EQ(lines[4], "TAKEN [1987] [A]");
  EXPECT_EQ(lines[5], "DONE");
}

TEST(TerminalTmux, ALongAnswerWrapsAndIsEditedAcrossTheWrap) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ProbeRun run("wrap");
  ASSERT_TRUE(run.pane.waitForText("FIRST ?")) << run.pane.shown();
  // 8 + 100 characters: 72 on the first screen line, 28 on the second.
  run.pane.typeLiteral(std::string(100, 'x'));
  ASSERT_TRUE(run.pane.waitForText(std::string(28, 'x') + "\n")) << run.pane.shown();
  run.pane.key("Home");
  run.pane.typeLiteral("AB");
  run.pane.key("End");
  run.pane.key("BSpace");
  run.pane.key("C-Left");  // the start of the one long word
  run.pane.key("C-r");     // insert mode
  run.pane.typeLiteral("<");
  ASSERT_TRUE(run.pane.waitForText("FIRST ? <AB")) << run.pane.shown();
  run.pane.key("Enter");  // output goes on below the first screen line of the answer
  ASSERT_TRUE(run.pane.waitForText("SECOND ?")) << run.pane.shown();
  run.pane.key("C-a");
  run.pane.typeLiteral("\xc3\xa9");  // é, typed as its code-page-437 byte
  run.pane.key("Enter");
  run.expectTerminalGivenBack();
  const std::vector<std::string> lines = run.pane.lines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[2], "FIRST ? <AB" + std::string(69, 'x'));
  EXPECT_EQ(lines[3], "SECOND ? \u263A\u00E9" + std::string(17, 'x'));
  EXPECT_EQ(lines[4], "TAKEN [<AB" + std::string(70, 'x'));
  EXPECT_EQ(lines[5], std::string(27, 'x') + "] [\u263A\u00E9]");
}

TEST(TerminalTmux, TheBreakEndsTheQuestionAndGivesTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const bool bySignal : {false, true}) {
    ProbeRun run(bySignal ? "sigint" : "ctrlc");
    ASSERT_TRUE(run.pane.waitForText("FIRST ?")) << run.pane.shown();
    run.pane.typeLiteral("19");
    ASSERT_TRUE(run.pane.waitForText("FIRST ? 19")) << run.pane.shown();
    if (bySignal) {
      kill(run.pid(), SIGINT);
    } else {
      run.pane.key("C-c");
    }
    run.expectTerminalGivenBack();
    const std::vector<std::string> lines = run.pane.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "FIRST ? 19*Break*") << (bySignal ? "SIGINT" : "Ctrl+C");
    EXPECT_EQ(lines[3], "DONE") << (bySignal ? "SIGINT" : "Ctrl+C");
  }
}

TEST(TerminalTmux, SigtermGivesTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  ProbeRun run("sigterm");
  ASSERT_TRUE(run.pane.waitForText("FIRST ?")) << run.pane.shown();
  run.pane.key("C-r");  // a block cursor, shown
  run.pane.typeLiteral("19");
  ASSERT_TRUE(run.pane.waitForText("FIRST ? 19")) << run.pane.shown();
  kill(run.pid(), SIGTERM);
  run.expectTerminalGivenBack();
}

}  // namespace
}  // namespace booklist::testkit
