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
#include <filesystem>
#include <memory>
#include <string>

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

// Whether process `pid` is stopped (SIGSTOP).
bool stopped(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  return stat.find(") T ") != std::string::npos;
}

// The listing started on the pane's terminal and held in its first lines, whatever the
// machine's speed: the drive letter typed, the terminal's output held (TCOOFF) before the
// Enter, so that the program, once it has read the Enter, waits in its next write; then the
// pane's tmux stopped, so that nobody reads what the terminal sends, and the output let go.
// The program opens the printer and prints until the terminal's buffer is full, far short of
// the listing's end, and waits for room. Then the signal, and tmux let go. Returns the status line.
std::string signalWhilePrinting(const PaneRun& run, const std::string& drive, bool viaDevTty,
                                int signo) {
  std::string tty = run.pane.tmux("display-message -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n')
    tty.pop_back();
  const pid_t tmux = static_cast<pid_t>(std::stol(run.pane.tmux("display-message -p '#{pid}'")));
  const std::string printer = viaDevTty ? "/dev/tty" : tty;
  const std::string status = run.dir.file("status");
  run.start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_LPT1=" + printer + " " + BOOKLIST_BINARY,
            "", "echo EXIT=$s >" + status + ".new; mv " + status + ".new " + status);
  EXPECT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ?")) << run.pane.shown();
  run.pane.typeLiteral("1987");
  run.pane.key("Enter");
  EXPECT_TRUE(run.pane.waitForText(DRIVE_PROMPT)) << run.pane.shown();
  run.pane.typeLiteral("A");
  EXPECT_TRUE(run.pane.waitForText(std::string(DRIVE_PROMPT) + " A")) << run.pane.shown();
  const int line = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(line, 0) << tty;
  // Before the printer opens: the screen's /dev/tty, or standard input, output and error.
  const int before = viaDevTty ? 1 : 3;
  const pid_t pid = run.pid();
  tcflow(line, TCOOFF);
  run.pane.key("Enter");
  // Waiting for the keyboard it sleeps in a poll; in a write to the held terminal, only once
  // it has read the Enter.
  EXPECT_TRUE(waitUntil([&] { return sleepsIn(pid) == "wait_woken"; })) << sleepsIn(pid);
  kill(tmux, SIGSTOP);
  // However this function is left, tmux goes on.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> goOn(
      &tmux, [](const pid_t* server) { kill(*server, SIGCONT); });
  EXPECT_TRUE(waitUntil([&] { return stopped(tmux); }));
  tcflow(line, TCOON);
  // It waits for room on the printer line (in a poll, or a write).
  EXPECT_TRUE(waitUntil([&] {
    return descriptorsOn(pid, printer) > before && !sleepsIn(pid).empty();
  })) << "the printer was not opened";
  EXPECT_FALSE(fileExists(status)) << "the listing ended while nobody read the terminal";
  kill(pid, signo);
  kill(tmux, SIGCONT);
  close(line);
  EXPECT_TRUE(run.pane.waitFor([&] { return fileExists(status); })) << run.pane.shown();
  return fileExists(status) ? readFile(status) : "";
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
    PaneRun run("own-tty-" + std::to_string(c.signal));
    const std::string drive = run.dir.file("drive");
    ASSERT_EQ(mkdir(drive.c_str(), 0777), 0);
    writeFile(drive + "/1987CKBK.DAT", yearFile);
    EXPECT_EQ(signalWhilePrinting(run, drive, c.viaDevTty, c.signal), c.status);
    run.expectTerminalGivenBack();
  }
}

}  // namespace
}  // namespace booklist::testkit
