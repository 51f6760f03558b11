// The printer's time-out end to end: a command or FIFO that takes no byte is error 24 in
// the step that was printing, with its cause; a slow printer that keeps taking bytes is not.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "checkbook_generator.h"
#include "host/printer/printer_wait.h"
#include "support/checkbook_run.h"
#include "support/fifo_reader.h"
#include "support/tmux.h"

namespace booklist {
namespace {

using namespace testkit;

constexpr char ANSWERS[] = "1987\nA\n";

// Larger than a pipe holds (64 KiB): the writer must wait for its reader.
std::string pipeFillingYearFile() {
  return tools::largeCheckbook(2000 * 128);
}

// A printer command (a script in `dir`) that writes its process id beside it and then never
// reads; killed, should the program have left it, when the test ends.
struct SilentCommand {
  std::string script;
  std::string pidFile;

  explicit SilentCommand(const std::string& dir) : script(dir + "/silent"), pidFile(dir + "/pid") {
    writeFile(script, "#!/bin/sh\necho $$ >" + pidFile + "\nexec sleep 600 >/dev/null 2>&1\n");
    chmod(script.c_str(), 0755);
  }
  ~SilentCommand() {
    if (!gone()) kill(static_cast<pid_t>(std::stol(readFile(pidFile))), SIGKILL);
  }
  std::string command() const { return "|exec " + script; }
  bool gone() const {
    if (!fileExists(pidFile)) return true;
    const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile)));
    return kill(pid, 0) != 0 && errno == ESRCH;
  }
};

TEST(PrinterTimeout, ACommandThatNeverReadsIsADeviceTimeoutAndIsEnded) {
  const struct {
    const char* what;
    std::string yearFile;
    const char* step;
    const char* cause;  // after "booklist: printer |COMMAND: "
  } cases[] = {
      // Blocked on the full pipe while the pages are printed.
      {"full pipe", pipeFillingYearFile(), "0013", "took no byte for 1 second"},
      // The listing fitted in the pipe; the command never ends.
      {"at the close", "", "0016", "did not end within 1 second after the last byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Checkbook book(&c.yearFile);
    const SilentCommand silent(book.spool.path());
    const RunResult r =
        book.run(ANSWERS, {{"BOOKLIST_LPT1", silent.command()}, {"BOOKLIST_PRINTER_TIMEOUT", "1"}});
    EXPECT_EQ(r.exitStatus, 24);
    EXPECT_TRUE(r.output.ends_with(report("Device timeout", c.step))) << r.output;
    EXPECT_EQ(r.errors, "booklist: printer " + silent.command() + ": " + c.cause + "\n");
    EXPECT_TRUE(silent.gone());
  }
}

TEST(PrinterTimeout, AFifoWhoseReaderNeverReads) {
  const std::string bytes = pipeFillingYearFile();
  Checkbook book(&bytes);
  const std::string fifo = book.spool.file("fifo");
  makeFifo(fifo);
  // A reader that holds the FIFO open and reads nothing.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult r =
      book.run(ANSWERS, {{"BOOKLIST_LPT1", fifo}, {"BOOKLIST_PRINTER_TIMEOUT", "1"}});
  close(reader);
  EXPECT_EQ(r.exitStatus, 24);
  EXPECT_TRUE(r.output.ends_with(report("Device timeout", "0013"))) << r.output;
  EXPECT_EQ(r.errors, "booklist: printer " + fifo + ": took no byte for 1 second\n");
}

// Every byte taken starts the time-out again: a printer much slower in all than the
// time-out (22 reads of 4 KiB, 250 ms apart), but never silent for that long, gets the whole
// listing, in order. The time-out is twelve times a pause, so that a loaded machine, which
// wakes the reader late, does not make it silent for that long.
TEST(PrinterTimeout, ASlowPrinterThatKeepsTakingBytesGetsTheWholeListing) {
  const std::string bytes = tools::largeCheckbook(1300 * 128);
  Checkbook book(&bytes);
  ASSERT_EQ(book.run(ANSWERS).exitStatus, 0);
  const std::string whole = readFile(book.printer);

  const std::string fifo = book.spool.file("fifo");
  makeFifo(fifo);
  FifoReader slow(fifo, {.pause = std::chrono::milliseconds(250)});
  const RunResult r =
      book.run(ANSWERS, {{"BOOKLIST_LPT1", fifo}, {"BOOKLIST_PRINTER_TIMEOUT", "3"}});
  EXPECT_EQ(r.exitStatus, 0) << r.output << r.errors;
  EXPECT_EQ(slow.bytes(), whole);
}

// On a terminal the time-out is an error end like any other: the report, the key, the
// terminal given back, then the cause.
TEST(PrinterTimeout, OnATerminalTheModesAreGivenBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PaneRun run("printer-timeout");
  const std::string drive = run.dir.file("drive");
  ASSERT_EQ(mkdir(drive.c_str(), 0777), 0);
  writeFile(drive + "/1987CKBK.DAT", pipeFillingYearFile());
  const SilentCommand silent(run.dir.path());
  run.start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_PRINTER_TIMEOUT=1 BOOKLIST_LPT1=\"" +
            silent.command() + "\" " + BOOKLIST_BINARY);
  ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ?")) << run.pane.shown();
  run.pane.run("1987");
  ASSERT_TRUE(run.pane.waitForText("(NO COLON PLEASE) ?")) << run.pane.shown();
  run.pane.run("A");
  ASSERT_TRUE(run.pane.waitForText("Hit any key to return to system")) << run.pane.shown();
  EXPECT_NE(run.pane.shown().find("Device timeout in module BOOKLIST at address 0000:0013"),
            std::string::npos);
  // The keys typed before the prompt are thrown away: a key is sent until one ends the wait.
  EXPECT_TRUE(run.pane.waitFor([&] {
    run.pane.key("Space");
    return fileExists(run.dir.file("after"));
  }));
  run.expectTerminalGivenBack();
  EXPECT_TRUE(run.pane.waitForText("system\nbooklist: printer |exec ")) << run.pane.shown();
  EXPECT_TRUE(silent.gone());
}

TEST(PrinterTimeout, TheSettingIsWholeSecondsElseTheDefault) {
  using std::chrono::seconds;
  const struct {
    const char* text;
    seconds timeout;
  } cases[] = {
      {nullptr, seconds(60)},
      {"", seconds(60)},
      {"5", seconds(5)},
      {"0", seconds(0)},
      {"007", seconds(7)},
      {"-1", seconds(60)},
      {" 5", seconds(60)},
      {"5s", seconds(60)},
      {"1.5", seconds(60)},
      {"x", seconds(60)},
      {"99999999999999999999", seconds(1'000'000'000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printerTimeout(c.text), c.timeout) << (c.text ? c.text : "(unset)");
  }
}

}  // namespace
}  // namespace booklist
