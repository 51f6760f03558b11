// The ends no code of the program foresees, on a real pseudo-terminal: every signal whose
// default action ends the program, an abort, a fault, a stack overflow, an exception that
// escapes and running out of memory each give the terminal back with exactly the modes found.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "checkbook_generator.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// `program` started in a pane, with drive A on a folder holding the example year file and
// the printer on a file beside it; no core file is written. The shell reports the exit
// status in the file "status".
struct DefenceRun : PaneRun {
  std::string drive = dir.file("drive");

  explicit DefenceRun(const std::string& test) : PaneRun("defence-" + test) {
    mkdir(drive.c_str(), 0777);
    writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
  }
  void start(const std::string& program, const std::string& environment = "",
             const std::string& limits = "ulimit -c 0; ") const {
    PaneRun::start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_LPT1=" + dir.file("printer.prn") +
                       " " + environment + " " + program,
                   limits,
                   "echo EXIT=$s >" + dir.file("status.new") + "; mv " + dir.file("status.new") +
                       " " + dir.file("status"));
  }
  // The year question, with the program waiting for a key in raw mode.
  bool atTheYearQuestion() const {
    return pane.waitFor([&] { return fileExists(dir.file("pid")); }) &&
           pane.waitForText("WHAT YEAR PLEASE ?") &&
           pane.waitFor([&] { return sleepsIn(pid()).find("poll") != std::string::npos; });
  }
  // The year and the drive answered: the printer opens at the first printed byte.
  void answerBoth() const {
    pane.run("1987");
    ASSERT_TRUE(pane.waitForText("(NO COLON PLEASE) ?")) << pane.shown();
    pane.run("A");
  }
  std::string status() const {
    if (!pane.waitFor([&] { return fileExists(dir.file("status")); })) return "still running";
    return readFile(dir.file("status"));
  }
};

std::string exitOfSignal(int signo) {
  return "EXIT=" + std::to_string(128 + signo) + "\n";
}

// Signals sent from outside while a question waits: each ends the program by itself (the
// status a shell shows for it), after the terminal is given back.
TEST(LastDefence, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const int signals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,    SIGTRAP,
                         SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,
                         SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN,  SIGRTMAX};
  for (const int signo : signals) {
    SCOPED_TRACE(strsignal(signo));
    DefenceRun run("signal" + std::to_string(signo));
    run.start(BOOKLIST_BINARY);
    ASSERT_TRUE(run.atTheYearQuestion()) << run.pane.shown();
    run.pane.key("Insert");  // a block cursor, whose shape is given back too
    ASSERT_TRUE(run.pane.waitFor([&] { return run.pane.unreadInput() == 0; }));
    kill(run.pid(), signo);
    // A sanitizer reports these itself, after the terminal is back, with a status of its own.
    const bool sanitizerReports = signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE;
    const std::string status = run.status();
    if (!(SANITIZED && sanitizerReports)) {
      EXPECT_EQ(status, exitOfSignal(signo));
    }
    run.expectTerminalGivenBack();
  }
}

// A signal the program was started with ignored stays ignored: it does not end the run.
TEST(LastDefence, ASignalIgnoredByTheCallerStaysIgnored) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  DefenceRun run("ignored");
  run.start(BOOKLIST_BINARY, "", "ulimit -c 0; trap '' USR1; ");
  ASSERT_TRUE(run.atTheYearQuestion()) << run.pane.shown();
  kill(run.pid(), SIGUSR1);
  ASSERT_TRUE(run.pane.waitFor([&] { return signalsTaken(run.pid()); }));
  run.pane.key("Enter");  // no year: the normal end
  EXPECT_EQ(run.status(), "EXIT=0\n");
  run.expectTerminalGivenBack();
}

// Faults raised by the program's own code at the first printed byte, in the fault probe
// (the program with a printer that fails so).
TEST(LastDefence, AnAbortAFaultAndAnEscapedExceptionGiveTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* fault;
    int signal;
    const char* told;  // on standard error, after the terminal is back; "" for nothing
  } cases[] = {
      {"abort", SIGABRT, ""},
      {"segv", SIGSEGV, ""},
      {"stack", SIGSEGV, ""},
      {"throw", SIGABRT, "booklist: an unexpected failure ended the run: injected fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    DefenceRun run(c.fault);
    run.start(BOOKLIST_FAULT_PROBE, std::string("BOOKLIST_FAULT=") + c.fault);
    ASSERT_TRUE(run.atTheYearQuestion()) << run.pane.shown();
    run.answerBoth();
    const std::string status = run.status();
    // A sanitizer reports a fault of its own and ends with a status of its own.
    if (!SANITIZED || std::string(c.fault) == "abort" || std::string(c.fault) == "throw") {
      EXPECT_EQ(status, exitOfSignal(c.signal)) << run.pane.shown();
    }
    run.expectTerminalGivenBack();
    if (*c.told != '\0') {
      EXPECT_TRUE(run.pane.waitForText(c.told)) << run.pane.shown();
    }
  }
}

// Without a terminal the same ends say exactly this on standard error, and the program dies
// of SIGABRT as an escaped exception does.
TEST(LastDefence, AnEscapedExceptionIsToldOnStandardError) {
  const struct {
    const char* fault;
    const char* errors;
  } cases[] = {
      {"abort", ""},
      {"throw", "booklist: an unexpected failure ended the run: injected fault\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    const std::string drive = dir.file("drive");
    mkdir(drive.c_str(), 0777);
    writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
    RunOptions o;
    o.program = BOOKLIST_FAULT_PROBE;
    o.input = "1987\nA\n";
    o.env = {{"BOOKLIST_DRIVE_A", drive},
             {"BOOKLIST_LPT1", dir.file("printer.prn")},
             {"BOOKLIST_FAULT", c.fault}};
    const RunResult r = runProcess(o);
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    EXPECT_EQ(r.errors, c.errors);
  }
}

// No memory left is error 7 like any other error end, in the middle of the run and at the
// close of the printer after the last page alike: the report at the step, the key prompt,
// the terminal back.
TEST(LastDefence, RunningOutOfMemoryIsAnErrorEnd) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (SANITIZED) GTEST_SKIP() << "a sanitizer's allocator takes no address-space limit";
  const struct {
    const char* fault;
    const char* step;
  } cases[] = {{"oom", "0013"}, {"oom-close", "0016"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    DefenceRun run(c.fault);
    run.start(BOOKLIST_FAULT_PROBE, std::string("BOOKLIST_FAULT=") + c.fault,
              "ulimit -c 0; ulimit -v 300000; ");
    ASSERT_TRUE(run.atTheYearQuestion()) << run.pane.shown();
    run.answerBoth();
    ASSERT_TRUE(run.pane.waitForText("Hit any key to return to system")) << run.pane.shown();
    EXPECT_TRUE(run.pane.waitForText(
        std::string("Out of memory in module BOOKLIST at address 0000:") + c.step))
        << run.pane.shown();
    // The keys typed before the prompt are thrown away: a key is sent until one ends the wait.
    EXPECT_TRUE(run.pane.waitFor([&] {
      run.pane.key("Space");
      return fileExists(run.dir.file("after"));
    }));
    EXPECT_EQ(run.status(), "EXIT=7\n");
    run.expectTerminalGivenBack();
  }
}

}  // namespace
}  // namespace booklist::testkit
