// The built program on a real pseudo-terminal: an 80 x 25 tmux pane per test, the
// dialogue as a person sees it, the ends, signals, the editor, and the terminal's modes,
// cursor and scroll region given back after every end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/fifo_reader.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

const std::vector<std::string> OPENING_ROWS = {
    "THIS PROGRAM WILL MAKE A HARDCOPY OF YOUR MONEYLOG CHECKBOOK",
    "",
    "FOR THE YEAR SELECTED. (FROM 19??CKBK.DAT)",
    "",
    "IF YOU WANT TO ABORT, PRESS RETURN",
    "",
    "WHAT YEAR PLEASE ? ",
};
constexpr char DRIVE_PROMPT[] = "WHAT DRIVE ARE 198?*.DAT FILES ON (NO COLON PLEASE) ? ";
constexpr char KEY_PROMPT[] = "Hit any key to return to system";

std::string goldenListing() {
  return readFile(sourceDir() + "/tests/e2e/data/example_1987.prn");
}

// capture-pane drops trailing blanks; the rows are compared as a person reads them.
std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ')
    row.pop_back();
  return row;
}

// booklist started in the pane between two readings of the terminal's modes, with drive A
// on a folder of its own and the printer on a path there. The shell reports the exit
// status in the pane and in a file.
struct TerminalRun : PaneRun {
  std::string drive = dir.file("drive");
  std::string printer = dir.file("printer.prn");

  explicit TerminalRun(const std::string& test, const std::string& yearFile = exampleBytes())
      : PaneRun("e2e-" + test) {
    mkdir(drive.c_str(), 0777);
    writeFile(drive + "/1987CKBK.DAT", yearFile);
  }

  static std::string exampleBytes() { return tools::yearFileBytes(tools::exampleCheckbook()); }

  // `prefix` comes before the command (stty settings, variables); `redirect` after it.
  void start(const std::string& prefix = "", const std::string& redirect = "",
             const std::string& environment = "") const {
    PaneRun::start("env BOOKLIST_DRIVE_A=" + drive + " BOOKLIST_LPT1=" + printer + " " +
                       environment + " " + BOOKLIST_BINARY + " " + redirect,
                   prefix,
                   "echo EXIT=$s >" + dir.file("status.new") + "; mv " + dir.file("status.new") +
                       " " + dir.file("status") + "; cat " + dir.file("status"));
  }
  bool waitForStart() const {
    return pane.waitFor([&] { return fileExists(dir.file("pid")); }) &&
           pane.waitForText("WHAT YEAR PLEASE ?");
  }
  bool ended() const { return fileExists(dir.file("status")); }
  // Once the program waits for a key or a byte of standard input, every signal sent to it
  // taken and everything typed read; false when it ended instead.
  bool waitsForInput() const {
    return pane.waitFor([&] {
      return ended() || sleepsIn(pid()).find("poll") != std::string::npos;
    }) && !ended();
  }
  std::string status() const {
    if (!pane.waitFor([&] { return ended(); })) return "still running";
    return readFile(dir.file("status"));
  }
  // The answer typed and entered, once the pane shows what comes before it.
  void answer(const std::string& text) const {
    pane.typeLiteral(text);
    pane.key("Enter");
  }
  void expectTerminalGivenBack() const {
    ASSERT_TRUE(pane.waitFor([&] { return ended(); })) << pane.shown();
    PaneRun::expectTerminalGivenBack();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> all = pane.lines();
    for (auto& row : all)
      row = trimmed(row);
    return all;
  }
};

void expectRows(const std::vector<std::string>& rows, std::size_t first,
                const std::vector<std::string>& expected) {
  ASSERT_GE(rows.size(), first + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(rows[first + i], trimmed(expected[i])) << "row " << first + i;
}

// Whether the pane comes to show exactly these rows (trailing blanks aside) with the
// cursor at "x,y": a resize is drawn twice, by tmux at once and by the program after it.
bool comesToShow(const TerminalRun& run, const std::vector<std::string>& rows,
                 const std::string& cursor) {
  return run.pane.waitFor([&] { return run.rows() == rows && run.pane.cursor() == cursor; });
}

// The year as typed entered, drive A answered: the run ends well with the golden listing.
void expectYearEnteredListsGolden(const TerminalRun& run) {
  run.pane.key("Enter");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  run.answer("A");
  EXPECT_EQ(run.status(), "EXIT=0\n") << run.pane.shown();
  run.expectTerminalGivenBack();
  EXPECT_EQ(readFile(run.printer), goldenListing());
}

TEST(Terminal, TheDialogueTheListingAndTheNormalEnd) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("normal");
  makeFifo(run.printer);
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  std::vector<std::string> opening = OPENING_ROWS;
  opening.resize(25);
  expectRows(run.rows(), 0, opening);
  EXPECT_EQ(run.pane.cursor(), "19,6");
  EXPECT_EQ(run.pane.state(), "1 0 23\n");  // the text area above the function-key line
  run.answer("1987");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  expectRows(run.rows(), 6, {"WHAT YEAR PLEASE ? 1987", "", DRIVE_PROMPT, ""});
  run.answer("A");
  // Blocked on the printer: the file name alone on the screen, the cursor on row 3.
  ASSERT_TRUE(run.pane.waitForText("A:1987CKBK.DAT")) << run.pane.shown();
  std::vector<std::string> listing = {"A:1987CKBK.DAT"};
  listing.resize(25);
  expectRows(run.rows(), 0, listing);
  EXPECT_EQ(run.pane.cursor(), "0,2");
  EXPECT_EQ(run.pane.state(), "0 0 23\n");
  FifoReader printed(run.printer);
  EXPECT_EQ(run.status(), "EXIT=0\n");
  run.expectTerminalGivenBack();
  EXPECT_EQ(run.pane.shown().find(KEY_PROMPT), std::string::npos);
  EXPECT_EQ(printed.bytes(), goldenListing());
}

TEST(Terminal, AnErrorEndReportsAndWaitsForOneKey) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("error");
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  run.answer("1987");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  // Drive Q does not exist; the keys after Enter are typed while the program is busy.
  run.pane.typeLiteral("Q\rxyz\r");
  ASSERT_TRUE(run.pane.waitForText(KEY_PROMPT)) << run.pane.shown();
  EXPECT_TRUE(run.waitsForInput()) << "the type-ahead ended the wait";
  expectRows(run.rows(), 0,
             {"Q:1987CKBK.DAT", "", "",
              "Device unavailable in module BOOKLIST at address 0000:0010", "", KEY_PROMPT, ""});
  // SIGINT outside a question, with no question to follow: nothing happens.
  kill(run.pid(), SIGINT);
  EXPECT_TRUE(run.waitsForInput()) << "SIGINT ended the wait";
  run.pane.key("k");
  EXPECT_EQ(run.status(), "EXIT=68\n");
  run.expectTerminalGivenBack();
  const std::vector<std::string> rows = run.rows();
  EXPECT_EQ(rows[5], KEY_PROMPT);                          // the key is not shown
  EXPECT_EQ(rows[6], "booklist: drive Q: no such drive");  // standard error, once back
  EXPECT_EQ(rows[7], "EXIT=68");
}

TEST(Terminal, KeysTypedDuringTheListingDoNotEndTheWait) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // Far more listing than a pipe holds: the reader going away fails a later write.
  TerminalRun run("busy", tools::largeCheckbook(2000 * 128));
  makeFifo(run.printer);
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  run.answer("1987");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  run.answer("A");
  ASSERT_TRUE(run.pane.waitForText("A:1987CKBK.DAT")) << run.pane.shown();
  const std::string keys = "keys while printing\r";
  run.pane.typeLiteral(keys);
  ASSERT_TRUE(
      run.pane.waitFor([&] { return run.pane.unreadInput() == static_cast<int>(keys.size()); }));
  FifoReader(run.printer, {.limit = 1000}).bytes();
  ASSERT_TRUE(run.pane.waitForText(KEY_PROMPT)) << run.pane.shown();
  EXPECT_TRUE(run.waitsForInput()) << "the type-ahead ended the wait";
  EXPECT_NE(run.pane.shown().find("Device fault in module BOOKLIST at address 0000:"),
            std::string::npos)
      << run.pane.shown();
  run.pane.key("Enter");
  EXPECT_EQ(run.status(), "EXIT=25\n");
  run.expectTerminalGivenBack();
}

TEST(Terminal, CtrlCBreaksTheQuestion) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("break");
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  run.pane.typeLiteral("19");
  ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ? 19")) << run.pane.shown();
  run.pane.key("C-c");
  ASSERT_TRUE(run.pane.waitForText(KEY_PROMPT)) << run.pane.shown();
  expectRows(run.rows(), 6, {"WHAT YEAR PLEASE ? 19*Break*", KEY_PROMPT});
  EXPECT_EQ(run.pane.cursor(), "31,7");
  EXPECT_TRUE(run.waitsForInput());
  run.pane.key("x");
  EXPECT_EQ(run.status(), "EXIT=130\n");
  run.expectTerminalGivenBack();
}

TEST(Terminal, CtrlCTypedAheadBreaksTheFirstQuestion) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("typeahead");
  // Without ISIG the Ctrl+C typed with the command line waits in the terminal as a byte,
  // read by the first question.
  run.pane.run("stty -isig; touch " + run.dir.file("raw"));
  ASSERT_TRUE(run.pane.waitFor([&] { return fileExists(run.dir.file("raw")); }));
  run.start();
  run.pane.key("C-c");
  ASSERT_TRUE(run.pane.waitForText(KEY_PROMPT)) << run.pane.shown();
  std::vector<std::string> rows = OPENING_ROWS;
  rows.back() = "WHAT YEAR PLEASE ? *Break*";
  rows.push_back(KEY_PROMPT);
  expectRows(run.rows(), 0, rows);
  ASSERT_TRUE(run.waitsForInput());  // past the prompt's pause
  run.pane.key("x");
  EXPECT_EQ(run.status(), "EXIT=130\n");
  run.expectTerminalGivenBack();
}

TEST(Terminal, SignalsAtAQuestionGiveTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    int signal;
    const char* status;
  } cases[] = {{SIGTERM, "EXIT=143\n"}, {SIGHUP, "EXIT=129\n"}, {SIGQUIT, "EXIT=131\n"}};
  for (const auto& c : cases) {
    TerminalRun run("signal" + std::to_string(c.signal));
    run.start();
    ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
    run.pane.key("Insert");  // a block cursor, shown
    run.pane.typeLiteral("19");
    ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ? 19")) << run.pane.shown();
    kill(run.pid(), c.signal);
    EXPECT_EQ(run.status(), c.status) << strsignal(c.signal);
    run.expectTerminalGivenBack();
  }
}

// The listing of `bytes` to a printer FIFO in a pane, SIGTERM once the program is blocked
// on a full pipe after 100,000 bytes; then everything the FIFO still gives. The run's exit
// and the terminal are checked; returns what the printer got.
std::string printedUntilSigterm(const std::string& bytes) {
  TerminalRun run("sigterm-listing", bytes);
  makeFifo(run.printer);
  run.start();
  EXPECT_TRUE(run.waitForStart()) << run.pane.shown();
  run.answer("1987");
  EXPECT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  run.answer("A");
  EXPECT_TRUE(run.pane.waitForText("A:1987CKBK.DAT")) << run.pane.shown();
  // The program stays blocked on a full pipe until it is read: surely mid-listing. It waits
  // in the write, or in the poll of the printer's time-out before it.
  bool signalled = false;
  FifoReader printed(run.printer, {.afterRead = [&](const std::string& read) {
                       if (signalled || read.size() < 100000) return;
                       EXPECT_TRUE(waitUntil([&] {
                         const std::string sleeps = sleepsIn(run.pid());
                         return sleeps.find("pipe_write") != std::string::npos ||
                                sleeps.find("poll") != std::string::npos;
                       }));
                       kill(run.pid(), SIGTERM);
                       signalled = true;
                     }});
  const std::string got = printed.bytes();
  EXPECT_EQ(run.status(), "EXIT=143\n");
  run.expectTerminalGivenBack();
  return got;
}

// The whole listing of `bytes`, from a run with redirected streams.
std::string fullListing(const std::string& bytes) {
  TempDir reference;
  writeFile(reference.file("1987CKBK.DAT"), bytes);
  RunOptions options;
  options.input = "1987\nA\n";
  options.env = {{"BOOKLIST_DRIVE_A", reference.path()},
                 {"BOOKLIST_LPT1", reference.file("full.prn")}};
  EXPECT_EQ(runProcess(options).exitStatus, 0);
  return readFile(reference.file("full.prn"));
}

TEST(Terminal, SigtermDuringALongListingGivesTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bytes = tools::largeCheckbook(20000 * 128);
  EXPECT_LT(printedUntilSigterm(bytes).size(), fullListing(bytes).size());
}

// A SIGTERM that lands inside a write must not send that write's bytes a second time.
TEST(Terminal, SigtermDuringALongListingLeavesAPrefixOfTheListing) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string bytes = tools::largeCheckbook(20000 * 128);
  const std::string full = fullListing(bytes);
  const std::string printed = printedUntilSigterm(bytes);
  ASSERT_LT(printed.size(), full.size());
  EXPECT_EQ(printed, full.substr(0, printed.size()));
}

TEST(Terminal, ALongAnswerIsEditedAcrossTheWrap) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("editor");
  makeFifo(run.printer);
  FifoReader printed(run.printer);
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  // 58 + 10 characters after the 19 of the prompt: the word 1987 spans the wrap.
  run.pane.typeLiteral(std::string(58, 'x') + " 1987 tail");
  ASSERT_TRUE(run.pane.waitForText("\n87 tail")) << run.pane.shown();
  expectRows(run.rows(), 6, {"WHAT YEAR PLEASE ? " + std::string(58, 'x') + " 19", "87 tail"});
  EXPECT_EQ(run.pane.cursor(), "7,7");
  const struct {
    const char* key;
    const char* cursor;
  } moves[] = {{"C-Left", "3,7"}, {"C-Left", "78,6"}, {"C-Right", "3,7"}, {"Home", "19,6"},
               {"End", "7,7"},    {"Left", "6,7"},    {"C-Left", "3,7"},  {"Left", "2,7"},
               {"Left", "1,7"},   {"Left", "0,7"},    {"Left", "79,6"},   {"Right", "0,7"}};
  for (const auto& move : moves) {
    run.pane.key(move.key);
    EXPECT_TRUE(run.pane.waitFor([&] { return run.pane.cursor() == move.cursor; }))
        << move.key << " to " << move.cursor << ", at " << run.pane.cursor();
  }
  // The blank and the x's deleted from the start: the line shrinks back onto one row.
  run.pane.key("Home");
  run.pane.tmux("send-keys -t 0 -N 59 DC");
  ASSERT_TRUE(run.pane.waitFor([&] { return run.rows()[6] == "WHAT YEAR PLEASE ? 1987 tail"; }))
      << run.pane.shown();
  EXPECT_EQ(run.rows()[7], "");
  EXPECT_EQ(run.pane.cursor(), "19,6");
  // Insert mode puts a control character in front, shown as its glyph.
  run.pane.key("Insert");
  run.pane.key("C-a");
  ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ? \u263A1987 tail")) << run.pane.shown();
  EXPECT_EQ(run.pane.cursor(), "20,6");
  run.pane.key("BSpace");
  run.pane.key("End");
  for (int i = 0; i < 5; ++i)
    run.pane.key("BSpace");
  ASSERT_TRUE(run.pane.waitFor([&] { return run.rows()[6] == "WHAT YEAR PLEASE ? 1987"; }))
      << run.pane.shown();
  EXPECT_EQ(run.pane.cursor(), "23,6");
  run.pane.key("Enter");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  // The drive: "QA", Home, Del leaves A.
  run.pane.typeLiteral("QA");
  run.pane.key("Home");
  run.pane.key("DC");
  ASSERT_TRUE(run.pane.waitForText(std::string(DRIVE_PROMPT) + "A\n")) << run.pane.shown();
  run.pane.key("Enter");
  EXPECT_EQ(run.status(), "EXIT=0\n");
  run.expectTerminalGivenBack();
  EXPECT_EQ(run.rows()[0], "A:1987CKBK.DAT");
  EXPECT_EQ(printed.bytes(), goldenListing());  // every page heading with the year 1987
}

// Standard output in a file while the screen is the terminal: the texts, the beep and the
// finished typed lines go to the file, the echo of the typing to the screen.
TEST(Terminal, TheBeepOnThe256thCharacterAndNo87WithOutputInAFile) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("beep");
  const std::string out = run.dir.file("out.txt");
  run.start("", ">" + out, "NO87=\"  hello\"");
  ASSERT_TRUE(run.pane.waitFor([&] { return fileExists(run.dir.file("pid")); }));
  // The shell makes the output file as it starts the program, after the process id is written.
  ASSERT_TRUE(run.pane.waitFor([&] {
    return fileExists(out) && readFile(out).find("YEAR PLEASE ? ") != std::string::npos;
  })) << (fileExists(out) ? readFile(out) : "no " + out);
  run.pane.typeLiteral(std::string(255, 'a'));
  ASSERT_TRUE(run.pane.waitForText("\n" + std::string(15, 'a') + "\n")) << run.pane.shown();
  run.pane.typeLiteral("b");
  ASSERT_TRUE(run.pane.waitFor([&] { return readFile(out).find('\a') != std::string::npos; }))
      << "no beep";
  ASSERT_TRUE(run.waitsForInput());
  const std::vector<std::string> typed = {std::string(80, 'a'), std::string(80, 'a'),
                                          std::string(80, 'a'), std::string(15, 'a'), ""};
  ASSERT_TRUE(run.pane.waitFor([&] {
    const std::vector<std::string> rows = run.rows();
    return rows.size() >= typed.size() && std::equal(typed.begin(), typed.end(), rows.begin());
  })) << run.pane.shown();
  run.pane.key("Escape");  // a lone ESC: nothing may follow it at once
  ASSERT_TRUE(run.pane.waitFor([&] { return run.rows()[0].empty(); })) << run.pane.shown();
  run.answer("1987");
  ASSERT_TRUE(run.pane.waitFor([&] {
    return readFile(out).find("PLEASE) ? ") != std::string::npos;
  })) << readFile(out)
      << run.pane.shown();
  run.answer("A");
  EXPECT_EQ(run.status(), "EXIT=0\n");
  run.expectTerminalGivenBack();
  EXPECT_EQ(readFile(out),
            "hello\r\n"
            "THIS PROGRAM WILL MAKE A HARDCOPY OF YOUR MONEYLOG CHECKBOOK\r\n\r\n"
            "FOR THE YEAR SELECTED. (FROM 19??CKBK.DAT)\r\n\r\n"
            "IF YOU WANT TO ABORT, PRESS RETURN\r\n\r\n"
            "WHAT YEAR PLEASE ? \a1987\r\n\r\n" +
                std::string(DRIVE_PROMPT) + "A\r\n\r\nA:1987CKBK.DAT\r\n\r\n");
  EXPECT_EQ(readFile(run.printer), goldenListing());
}

// A closed standard descriptor is opened on /dev/null before anything else: a closed
// standard input is an input at its end, with or without the other two, and with no
// controlling terminal (runShell starts a new session).
TEST(StandardStreams, AClosedStandardInputIsAnInputAtItsEnd) {
  for (const std::string redirect : {"<&-", "<&- >&-", "<&- 2>&-", "<&- >&- 2>&-"}) {
    TempDir dir;
    const RunResult result =
        runShell(quoted(BOOKLIST_BINARY) + " " + redirect + "; echo $? >" + dir.file("status"));
    EXPECT_FALSE(result.timedOut) << redirect;
    EXPECT_EQ(readFile(dir.file("status")), "62\n") << redirect;
    if (redirect.find(">&-") == std::string::npos) {
      EXPECT_NE(result.output.find("Input past end of file in module BOOKLIST"), std::string::npos)
          << redirect << ": " << result.output;
    }
  }
}

// SIGWINCH, SIGCONT and SIGCHLD while a question waits for the keyboard, or for standard
// input from a FIFO, fail no read: the answers that come afterwards are taken.
TEST(Terminal, SignalsThatDoNothingLeaveTheQuestionWaiting) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const bool keyboard : {true, false}) {
    TerminalRun run(keyboard ? "quiet-keys" : "quiet-input");
    const std::string input = run.dir.file("input");
    if (!keyboard) makeFifo(input);
    // Open for reading too, so that neither side waits for the other at the open.
    const int writer = keyboard ? -1 : open(input.c_str(), O_RDWR);
    run.start("", keyboard ? "" : "<" + input);
    ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
    ASSERT_TRUE(run.waitsForInput()) << run.pane.shown();
    for (const int signo : {SIGWINCH, SIGCONT, SIGCHLD}) {
      kill(run.pid(), signo);
      ASSERT_TRUE(run.waitsForInput()) << strsignal(signo) << run.pane.shown();
    }
    if (keyboard) {
      run.answer("1987");
      ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
      run.answer("A");
    } else {
      ASSERT_EQ(write(writer, "1987\nA\n", 7), 7);
      close(writer);
    }
    EXPECT_EQ(run.status(), "EXIT=0\n") << run.pane.shown();
    run.expectTerminalGivenBack();
    EXPECT_EQ(readFile(run.printer), goldenListing());
  }
}

// A stop from outside gives the shell a usable terminal; fg takes it again and draws the
// question as it was, with what was typed, so that it can be answered. SIGSTOP cannot be
// caught: the terminal stays raw while stopped, but fg still brings the question back. A
// stopped question sent on with bg stops again, as a read of the keyboard would, so that
// the fg after it (which continues only a stopped job) takes the terminal again.
TEST(Terminal, AStopGivesTheTerminalBackAndFgTakesItAgain) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    int signo;
    bool background;  // bg between the stop and fg
  } cases[] = {
      {SIGTSTP, false}, {SIGTTIN, false}, {SIGTTOU, false}, {SIGSTOP, false}, {SIGTSTP, true}};
  for (const auto [signo, background] : cases) {
    TerminalRun run("stop" + std::to_string(signo) + (background ? "bg" : ""));
    // One simple command: the shell's list must not go on while the program is stopped.
    run.pane.run("stty -g >" + run.dir.file("before"));
    run.pane.run("sh -c 'echo $$ >" + run.dir.file("pid") + "; exec env BOOKLIST_DRIVE_A=" +
                 run.drive + " BOOKLIST_LPT1=" + run.printer + " " + BOOKLIST_BINARY + "'");
    ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
    run.pane.key("C-t");  // the function-key line shown
    run.pane.key("Insert");
    run.pane.typeLiteral("19");
    run.pane.key("C-z");  // a typed character, shown as its glyph
    ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ? 19\u2192")) << run.pane.shown();
    run.pane.key("BSpace");
    ASSERT_TRUE(run.pane.waitFor([&] { return run.rows()[6] == "WHAT YEAR PLEASE ? 19"; }));
    kill(run.pid(), signo);
    ASSERT_TRUE(run.pane.waitForText("Stopped")) << strsignal(signo) << run.pane.shown();
    const std::string fg =
        "fg; s=$?; stty -g >" + run.dir.file("after") + "; echo EXIT=$s >" + run.dir.file("status");
    if (signo == SIGSTOP) {
      // Still raw: the shell sees a line end only in a typed LF.
      run.pane.typeLiteral(fg);
      run.pane.key("C-j");
    } else {
      const std::string stopped = run.dir.file("stopped");
      run.pane.run("stty -g >" + stopped);
      ASSERT_TRUE(
          run.pane.waitFor([&] { return fileExists(stopped) && !readFile(stopped).empty(); }));
      EXPECT_EQ(readFile(stopped), readFile(run.dir.file("before")));
      EXPECT_EQ(run.pane.state(), TERMINAL_GIVEN_BACK) << strsignal(signo);
      EXPECT_EQ(run.pane.keypad(), KEYPAD_NORMAL) << strsignal(signo);
      if (background) {
        run.pane.run("bg");
        // Running for a moment, then stopped again by its wait on the keyboard, as the shell's
        // job table tells.
        const std::string jobs = run.dir.file("jobs");
        run.pane.run("for i in $(seq 100); do jobs >" + jobs + "; grep -q 'tty input' " + jobs +
                     " && break; sleep 0.1; done; echo >>" + jobs);
        ASSERT_TRUE(run.pane.waitFor([&] {
          return fileExists(jobs) && readFile(jobs).ends_with("\n\n");
        })) << run.pane.shown();
        EXPECT_NE(readFile(jobs).find("Stopped (tty input)"), std::string::npos) << readFile(jobs);
      }
      run.pane.run(fg);
    }
    std::vector<std::string> redrawn = OPENING_ROWS;
    redrawn.back() += "19";
    redrawn.resize(25);
    redrawn.back() = "1       2       3       4       5       6       7       8       9       10";
    EXPECT_TRUE(comesToShow(run, redrawn, "21,6")) << run.pane.shown() << run.pane.cursor();
    EXPECT_EQ(run.pane.state(), "1 0 23\n");
    EXPECT_EQ(run.pane.keypad(), KEYPAD_APPLICATION);
    run.answer("87");  // insert mode still on: the line goes on where it was
    ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
    EXPECT_EQ(run.rows()[6], "WHAT YEAR PLEASE ? 1987");
    run.answer("A");
    EXPECT_EQ(run.status(), "EXIT=0\n") << run.pane.shown();
    run.expectTerminalGivenBack();
    EXPECT_EQ(readFile(run.printer), goldenListing());
  }
}

// A resize at a question: the lines drawn so far wrapped again at the new width, the oldest
// leaving at the top when they no longer fit (and coming back when the window grows), the
// function-key line on the new last row, the typed line and the cursor where they show.
TEST(Terminal, AResizeAtAQuestionKeepsTheScreenUsable) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("resize");
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  run.pane.key("C-t");
  run.pane.typeLiteral("19");
  ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ? 19")) << run.pane.shown();

  run.pane.tmux("resize-window -t 0 -x 40 -y 12");
  EXPECT_TRUE(comesToShow(
      run,
      {"THIS PROGRAM WILL MAKE A HARDCOPY OF YOU", "R MONEYLOG CHECKBOOK", "",
       "FOR THE YEAR SELECTED. (FROM 19??CKBK.DA", "T)", "", "IF YOU WANT TO ABORT, PRESS RETURN",
       "", "WHAT YEAR PLEASE ? 19", "", "", "1       2       3       4       5"},
      "21,8"))
      << run.pane.shown() << run.pane.cursor();
  EXPECT_EQ(run.pane.state(), "1 0 10\n");

  run.pane.tmux("resize-window -t 0 -x 30 -y 8");
  EXPECT_TRUE(comesToShow(
      run,
      {"FOR THE YEAR SELECTED. (FROM 1", "9??CKBK.DAT)", "", "IF YOU WANT TO ABORT, PRESS RE",
       "TURN", "", "WHAT YEAR PLEASE ? 19", "1       2       3"},
      "21,6"))
      << run.pane.shown() << run.pane.cursor();
  run.pane.typeLiteral("87");  // lands on the line as shown
  ASSERT_TRUE(run.pane.waitFor([&] {
    return run.rows()[6] == "WHAT YEAR PLEASE ? 1987" && run.pane.cursor() == "23,6";
  })) << run.pane.shown();

  run.pane.key("C-t");  // hidden again, then a larger window
  ASSERT_TRUE(run.pane.waitFor([&] { return run.rows()[7].empty(); })) << run.pane.shown();
  run.pane.tmux("resize-window -t 0 -x 80 -y 25");
  std::vector<std::string> grown = OPENING_ROWS;
  grown.back() += "1987";
  grown.resize(25);
  EXPECT_TRUE(comesToShow(run, grown, "23,6")) << run.pane.shown() << run.pane.cursor();
  EXPECT_EQ(run.pane.state(), "1 0 23\n");
  expectYearEnteredListsGolden(run);
}

// A window shrunk below the line being typed, a key typed there, the window grown back.
struct ShrinkCase {
  std::string name;
  bool atDrive;                   // the drive question, after the year 1987; else the year
  bool functionKeys;              // the function-key line shown
  std::string typed;              // typed at the question, then the keys named
  std::vector<std::string> keys;  // in tmux's names
  std::string typedCursor;        // where the cursor is then
  int width;
  int height;
  std::vector<std::string> small;  // the rows at the small size; empty: only the cursor
  std::string smallCursor;         // the cursor there, and the character it is on
  char under;
  std::string typedSmall;             // typed at the small size
  std::vector<std::string> question;  // the question's rows at 80 x 25 after it
  std::string grownCursor;
};

// The text area shows the rows of the typed line around the cursor and the cursor stays on
// its character, nothing is drawn outside the window, the key typed lands at the cursor,
// and at the old size again the screen is as it was before (nothing scrolled), the
// function-key line included, with that key in the line.
void expectShrinkAndGrow(const ShrinkCase& c) {
  SCOPED_TRACE(c.name);
  TerminalRun run("shrink");
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  std::size_t questionRow = OPENING_ROWS.size() - 1;
  if (c.atDrive) {
    run.answer("1987");
    ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
    const std::vector<std::string> rows = run.rows();
    questionRow = static_cast<std::size_t>(
        std::find(rows.begin(), rows.end(), trimmed(DRIVE_PROMPT)) - rows.begin());
  }
  if (c.functionKeys) run.pane.key("C-t");
  run.pane.typeLiteral(c.typed);
  for (const std::string& key : c.keys)
    run.pane.key(key);
  ASSERT_TRUE(run.pane.waitFor([&] {
    return run.pane.cursor() == c.typedCursor && run.rows()[questionRow].size() > 18;
  })) << run.pane.shown()
      << run.pane.cursor();
  std::vector<std::string> grown = run.rows();

  run.pane.tmux("resize-window -t 0 -x " + std::to_string(c.width) + " -y " +
                std::to_string(c.height));
  const auto onItsCharacter = [&] {
    const std::vector<std::string> rows = run.rows();
    const std::string cursor = run.pane.cursor();
    const auto comma = cursor.find(',');
    const auto x = static_cast<std::size_t>(std::stoi(cursor.substr(0, comma)));
    const auto y = static_cast<std::size_t>(std::stoi(cursor.substr(comma + 1)));
    return cursor == c.smallCursor && rows.size() == static_cast<std::size_t>(c.height) &&
           (c.small.empty() || rows == c.small) && x < rows[y].size() + 1 &&
           (x < rows[y].size() ? rows[y][x] : ' ') == c.under;
  };
  EXPECT_TRUE(run.pane.waitFor(onItsCharacter)) << run.pane.shown() << run.pane.cursor();
  if (!c.typedSmall.empty()) {
    const std::vector<std::string> before = run.rows();
    run.pane.typeLiteral(c.typedSmall);
    EXPECT_TRUE(run.pane.waitFor([&] {
      return run.rows() != before || run.pane.cursor() != c.smallCursor;
    })) << run.pane.shown();  // taken at the small size
  }

  run.pane.tmux("resize-window -t 0 -x 80 -y 25");
  for (std::size_t i = 0; i < c.question.size(); ++i)
    grown[questionRow + i] = c.question[i];
  EXPECT_TRUE(comesToShow(run, grown, c.grownCursor)) << run.pane.shown() << run.pane.cursor();
  if (!c.atDrive && c.question.size() == 1) {
    // The year typed in pieces at both sizes is the one read: the listing is the golden one.
    expectYearEnteredListsGolden(run);
  }
}

const std::string YEAR = OPENING_ROWS.back();  // the year question as asked

TEST(Terminal, AWindowShrunkBelowTheTypedLineKeepsItsCursorAndGivesTheScreenBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string ones(150, '1');
  const std::string forty(40, '1');
  // clang-format off
  const std::vector<ShrinkCase> cases = {
      {"long year line, 40 x 4", false, false, ones, {"Home", "Z"}, "20,6",
       40, 4, {YEAR + "Z" + std::string(20, '1'), forty, forty, ""}, "20,0", '1',
       "Y", {YEAR + "ZY" + std::string(59, '1'), std::string(80, '1'), "111111111"}, "21,6"},
      {"drive line, 5 x 3", true, false, "AB", {}, "56,8",
       5, 3, {") ? A", "B", ""}, "1,1", ' ',
       "C", {DRIVE_PROMPT + std::string("ABC")}, "57,8"},
      {"long year line, 40 x 4, function keys", false, true, ones, {"Home", "Z"}, "20,6",
       40, 4, {YEAR + "Z" + std::string(20, '1'), forty, forty, "1       2       3       4       5"},
       "20,0", '1',
       "", {YEAR + "Z" + std::string(60, '1'), std::string(80, '1'), "111111111"}, "20,6"},
  };
  // clang-format on
  for (const ShrinkCase& c : cases)
    expectShrinkAndGrow(c);
}

// Windows of one or two rows and of one column: the year is typed partly at that size, the
// cursor on the 6 of 1986 that a 7 then replaces.
TEST(Terminal, TinyWindowsShowTheCursorsCharacterAndTakeKeysThere) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const auto year = [](const std::string& name, bool functionKeys, int width, int height,
                       const std::vector<std::string>& small, const std::string& cursor) {
    return ShrinkCase{name,   false, functionKeys, "1986", {"Left"}, "22,6",          width,
                      height, small, cursor,       '6',    "7",      {YEAR + "1987"}, "23,6"};
  };
  const std::string keys =
      "1       2       3       4       5       6       7       8       9       10";
  for (const ShrinkCase& c : {
           year("1 x 1", true, 1, 1, {"6"}, "0,0"),
           year("80 x 1, function keys", true, 80, 1, {YEAR + "1986"}, "22,0"),
           year("80 x 2, function keys", true, 80, 2, {YEAR + "1986", keys}, "22,0"),
           year("2 x 2", false, 2, 2, {"6", ""}, "0,0"),
           year("1 x 25", false, 1, 25, {}, "0,23"),
       })
    expectShrinkAndGrow(c);
}

// A resize while the listing waits for its printer: the end that follows is drawn at the
// new size.
TEST(Terminal, AResizeDuringTheListing) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // Far more listing than a pipe holds: the reader going away fails a later write.
  TerminalRun run("resize-listing", tools::largeCheckbook(2000 * 128));
  makeFifo(run.printer);
  run.start();
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  run.answer("1987");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  run.pane.key("C-t");
  run.answer("A");
  ASSERT_TRUE(run.pane.waitForText("A:1987CKBK.DAT")) << run.pane.shown();
  run.pane.tmux("resize-window -t 0 -x 50 -y 10");
  // The resize reaches the program as SIGWINCH while it waits for its printer.
  ASSERT_TRUE(run.pane.waitFor(
      [&] { return run.pane.terminalSize() == "50x10" && signalsTaken(run.pid()); }));
  FifoReader(run.printer, {.limit = 10})
      .bytes();  // the reader goes: a device fault, then the key prompt
  ASSERT_TRUE(run.pane.waitForText(KEY_PROMPT)) << run.pane.shown();
  ASSERT_TRUE(run.pane.waitFor([&] {
    const auto rows = run.rows();
    return rows.size() == 10 && rows[9] == "1       2       3       4       5       6";
  })) << run.pane.shown();
  const auto rows = run.rows();
  EXPECT_EQ(rows[0], "A:1987CKBK.DAT");
  EXPECT_EQ(rows[3].substr(0, 12), "Device fault");
  EXPECT_EQ(rows[6], KEY_PROMPT);
  EXPECT_EQ(run.pane.state(), "0 0 8\n");
  ASSERT_TRUE(run.waitsForInput());  // past the prompt's pause
  run.pane.key("k");
  EXPECT_EQ(run.status(), "EXIT=25\n");
  EXPECT_EQ(readFile(run.dir.file("after")), readFile(run.dir.file("before")));
  EXPECT_EQ(run.pane.state(), "1 0 9\n");  // the whole window of 10 rows scrolls
}

// TERM=dumb: the terminal is left as it is, nothing but text and the beep reaches it (all
// the pane gets is recorded), and lines are typed with the terminal's own echo and editing.
TEST(Terminal, ADumbTerminalGetsNoControlSequences) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run("dumb");
  const std::string recorded = run.dir.file("recorded");
  run.pane.tmux("pipe-pane -t 0 -o " + quoted("cat >>" + recorded));
  run.start("", "", "TERM=dumb");
  ASSERT_TRUE(run.waitForStart()) << run.pane.shown();
  EXPECT_EQ(run.pane.state(), TERMINAL_GIVEN_BACK);  // no scroll region, the cursor as it was
  run.pane.typeLiteral("1986");
  run.pane.key("BSpace");  // the terminal's own editing
  run.answer("7");
  ASSERT_TRUE(run.pane.waitForText(trimmed(DRIVE_PROMPT))) << run.pane.shown();
  run.answer("A");
  EXPECT_EQ(run.status(), "EXIT=0\n") << run.pane.shown();
  run.expectTerminalGivenBack();
  EXPECT_EQ(readFile(run.printer), goldenListing());
  const std::vector<std::string> rows = run.rows();
  const auto question = std::find(rows.begin(), rows.end(), "WHAT YEAR PLEASE ? 1987");
  ASSERT_NE(question, rows.end()) << run.pane.shown();
  EXPECT_EQ(*(question + 1), "");  // the answer shown once
  EXPECT_EQ(*(question + 2), DRIVE_PROMPT + std::string("A"));
  run.pane.tmux("pipe-pane -t 0");
  const std::string bytes = readFile(recorded);
  const std::size_t opening = bytes.find(OPENING_ROWS[0]);
  ASSERT_NE(opening, std::string::npos) << bytes;
  const std::size_t end = bytes.find("EXIT=0");
  ASSERT_NE(end, std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(opening, end - opening).find('\x1b'), std::string::npos) << bytes;
}

}  // namespace
}  // namespace booklist::testkit
