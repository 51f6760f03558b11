// The printer on the program's own terminal (BOOKLIST_LPT1 naming the pane's tty, or
// /dev/tty): a fatal signal while it prints gives back the modes found at the start, not
// the raw modes the printer line found when it was opened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "checkbook_generator.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

constexpr char DRIVE_PROMPT[] = "WHAT DRIVE ARE 198?*.DAT FILES ON (NO COLON PLEASE) ?";

// How many descriptors of process `pid` are open on `path`.
int descriptorsOn(pid_t pid, const std::string& path) {
  int count = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

// The listing started on the pane's terminal; the moment the program has the printer open,
// the terminal's output is held (TCOOFF), so that the listing cannot go on; then the signal,
// and the output let go. Returns the status line, or "" when the listing was over before
// it could be held.
std::string signalWhilePrinting(const PaneRun& run, const std::string& drive, bool viaDevTty,
                                int signo) {
  std::string tty = run.pane.tmux("display-message -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n')
    tty.pop_back();
  const std::string printer = viaDevTty ? "/dev/tty" : tty;
  const std::string status = run.dir.file("status");
  run.start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_LPT1=" + printer + " " + BOOKLIST_BINARY,
            "", "echo EXIT=$s >" + status + ".new; mv " + status + ".new " + status);
  EXPECT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ?")) << run.pane.shown();
  run.pane.typeLiteral("1987");
  run.pane.key("Enter");
  EXPECT_TRUE(run.pane.waitForText(DRIVE_PROMPT)) << run.pane.shown();
  const int line = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(line, 0) << tty;
  // Before the printer opens: the screen's /dev/tty, or standard input, output and error.
  const int before = viaDevTty ? 1 : 3;
  const pid_t pid = run.pid();
  const auto printing = [&] { return descriptorsOn(pid, printer) > before; };
  run.pane.typeLiteral("A");
  run.pane.key("Enter");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!printing() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tcflow(line, TCOOFF);
  const bool held = printing() && !fileExists(status);
  if (held) kill(pid, signo);
  tcflow(line, TCOON);
  close(line);
  EXPECT_TRUE(run.pane.waitFor([&] { return fileExists(status); })) << run.pane.shown();
  return held ? readFile(status) : "";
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
    // A listing that was over before it could be held is tried again.
    for (int attempt = 0; attempt < 3 && ended.empty(); ++attempt) {
      PaneRun run("own-tty-" + std::to_string(c.signal));
      const std::string drive = run.dir.file("drive");
      ASSERT_EQ(mkdir(drive.c_str(), 0777), 0);
      writeFile(drive + "/1987CKBK.DAT", yearFile);
      ended = signalWhilePrinting(run, drive, c.viaDevTty, c.signal);
      if (!ended.empty()) run.expectTerminalGivenBack();
    }
    EXPECT_EQ(ended, c.status);
  }
}

}  // namespace
}  // namespace booklist::testkit
