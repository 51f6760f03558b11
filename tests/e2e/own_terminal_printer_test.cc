// The printer on the program's own terminal (BOOKLIST_LPT1 naming the pane's tty, or
// /dev/tty): a fatal signal while it prints gives back the modes found at the start, not
// the raw modes the printer line found when it was opened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "checkbook_generator.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

constexpr char DRIVE_PROMPT[] = "WHAT DRIVE ARE 198?*.DAT FILES ON (NO COLON PLEASE) ?";

// One try: the listing started on the pane's terminal, its output held (TCOOFF) so that the
// program is surely printing, the signal sent, the output let go. Returns the status line,
// or "" when the listing was over before it could be held (or seen).
std::string signalWhilePrinting(PaneRun& run, const std::string& drive, bool viaDevTty, int signo) {
  std::string tty = run.pane.tmux("display-message -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n')
    tty.pop_back();
  const std::string status = run.dir.file("status");
  run.start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_LPT1=" + (viaDevTty ? "/dev/tty" : tty) +
                " " + BOOKLIST_BINARY,
            "", "echo EXIT=$s >" + status + ".new; mv " + status + ".new " + status);
  EXPECT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ?")) << run.pane.shown();
  run.pane.typeLiteral("1987");
  run.pane.key("Enter");
  EXPECT_TRUE(run.pane.waitForText(DRIVE_PROMPT)) << run.pane.shown();
  run.pane.typeLiteral("A");
  run.pane.key("Enter");
  if (!run.pane.waitForText("CHECKBOOK LISTING FOR 1987")) return "";  // over, or scrolled off
  const int line = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(line, 0) << tty;
  tcflow(line, TCOOFF);
  if (fileExists(status)) {
    tcflow(line, TCOON);
    close(line);
    return "";
  }
  kill(run.pid(), signo);
  tcflow(line, TCOON);
  close(line);
  EXPECT_TRUE(run.pane.waitFor([&] { return fileExists(status); })) << run.pane.shown();
  return readFile(status);
}

TEST(OwnTerminalPrinter, AFatalSignalWhilePrintingGivesBackTheModesFoundAtTheStart) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string yearFile = tools::largeCheckbook(32767 * 128);
  const struct {
    int signal;
    bool viaDevTty;
    const char* status;
  } cases[] = {
      {SIGTERM, false, "EXIT=143\n"},
      {SIGHUP, false, "EXIT=129\n"},
      {SIGQUIT, false, "EXIT=131\n"},
      {SIGTERM, true, "EXIT=143\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.viaDevTty ? " /dev/tty" : " pane tty"));
    std::string ended;
    // A listing that outran the hold is tried again: the status shows the signal ended it.
    for (int attempt = 0; attempt < 3 && (ended.empty() || ended == "EXIT=0\n"); ++attempt) {
      PaneRun run("own-tty-" + std::to_string(c.signal));
      const std::string drive = run.dir.file("drive");
      ASSERT_EQ(mkdir(drive.c_str(), 0777), 0);
      writeFile(drive + "/1987CKBK.DAT", yearFile);
      ended = signalWhilePrinting(run, drive, c.viaDevTty, c.signal);
      if (ended.empty() || ended == "EXIT=0\n") continue;
      EXPECT_EQ(ended, c.status);
      run.expectTerminalGivenBack();
    }
    EXPECT_EQ(ended, c.status);
  }
}

}  // namespace
}  // namespace booklist::testkit
