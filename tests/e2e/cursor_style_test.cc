// The built program on a pseudo-terminal driven by the test itself, which answers the
// start's requests as a terminal would: as xterm does (cursor style and device
// attributes), with the device attributes only, or not at all. The cursor style given back
// at the end is the one the terminal reported, else the terminal's default; keys typed
// before the answers belong to the first question; answers are taken out of the keys
// whenever they come. The keypad is put into application mode where the terminal's
// terminfo entry says how, and keys typed before the start keep their Enter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/process.h"

namespace booklist::testkit {
namespace {

constexpr char CURSOR_STYLE_REQUEST[] = "\x1bP$q q\x1b\\\x1b[c";

// The program on the slave side of a fresh pseudo-terminal, as the session leader with it
// as its controlling terminal; the test holds the master side. `typedAhead` is typed before
// the program starts, while the terminal is in its usual modes (ICRNL turns its CR into LF).
class PtyRun {
 public:
  PtyRun(const std::string& drive, const std::string& printer, const std::string& term,
         const std::string& typedAhead = "") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    const std::string slaveName = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    slaveName_ = slaveName;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd)
        dup2(slave, fd);
      if (slave > 2) close(slave);
      if (!typedAhead.empty()) {
        [[maybe_unused]] const ssize_t n = write(master_, typedAhead.data(), typedAhead.size());
        pollfd line{0, POLLIN, 0};  // the line discipline has taken the whole line
        poll(&line, 1, 10000);
      }
      close(master_);
      const std::string env[] = {"BOOKLIST_DRIVE_A=" + drive, "BOOKLIST_LPT1=" + printer,
                                 "TERM=" + term, "PATH=/usr/bin:/bin"};
      const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(),
                            nullptr};
      const char* argv[] = {BOOKLIST_BINARY, nullptr};
      execve(BOOKLIST_BINARY, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the program writes until `text` has come after `from`, for ten seconds at
  // most. Returns where it starts.
  std::size_t readUntil(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::size_t at = seen.find(text, from);
      if (at != std::string::npos) return at;
      if (std::chrono::steady_clock::now() > deadline || !readSome(100)) return std::string::npos;
    }
  }
  void type(const std::string& bytes) const {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The exit status, once everything written has been read.
  int exitStatus() {
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      readSome(50);
    }
    waited_ = true;
    while (readSome(50)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The bytes left unread in the terminal's input once the program has ended.
  int unreadInput() const {
    const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return -1;
    termios modes{};
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);  // counted whole, not only up to a line end
    tcsetattr(slave, TCSANOW, &modes);
    int count = -1;
    ioctl(slave, FIONREAD, &count);
    close(slave);
    return count;
  }

  std::string seen;  // every byte the program wrote to the terminal

 private:
  bool readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO: the program's side is closed
    seen.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

TEST(CursorStyle, GivenBackAsTheTerminalReportedIt) {
  const struct {
    const char* name;
    std::string answers;  // sent after the keys typed ahead
    const char* givenBack;
  } cases[] = {
      {"xterm", "\x1bP1$r4 q\x1b\\\x1b[?64;1;2;6;9;15;18;21;22c", "\x1b[4 q\x1b[?25h"},
      {"older xterm", "\x1bP0$r6 q\x1b\\\x1b[?1;2c", "\x1b[6 q\x1b[?25h"},
      {"device attributes only", "\x1b[?62;c", "\x1b[0 q\x1b[?25h"},
      {"no answer at all", "", "\x1b[0 q\x1b[?25h"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string drive = dir.file("drive");
    mkdir(drive.c_str(), 0777);
    writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
    PtyRun run(drive, dir.file("printer.prn"), "xterm");
    ASSERT_NE(run.readUntil(CURSOR_STYLE_REQUEST), std::string::npos) << c.name;
    run.type("1987\r");  // typed before the answers come
    run.type(c.answers);
    ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << c.name << ": " << run.seen;
    run.type("A\r");
    EXPECT_EQ(run.exitStatus(), 0) << c.name << ": " << run.seen;
    EXPECT_EQ(readFile(dir.file("printer.prn")),
              readFile(sourceDir() + "/tests/e2e/data/example_1987.prn"))
        << c.name;
    const std::size_t end = run.seen.rfind("\x1b[r");
    ASSERT_NE(end, std::string::npos) << c.name;
    EXPECT_NE(run.seen.find(c.givenBack, end), std::string::npos) << c.name;
    EXPECT_EQ(run.seen.find(CURSOR_STYLE_REQUEST, run.seen.find(CURSOR_STYLE_REQUEST) + 1),
              std::string::npos)
        << c.name << ": asked once";
  }
}

// The Linux console has no cursor styles: it is not asked, and gets the default style.
TEST(CursorStyle, TheLinuxConsoleIsNotAsked) {
  TempDir dir;
  const std::string drive = dir.file("drive");
  mkdir(drive.c_str(), 0777);
  writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
  PtyRun run(drive, dir.file("printer.prn"), "linux");
  ASSERT_NE(run.readUntil("WHAT YEAR PLEASE ? "), std::string::npos) << run.seen;
  run.type("1987\rA\r");
  EXPECT_EQ(run.exitStatus(), 0) << run.seen;
  EXPECT_EQ(run.seen.find("\x1bP"), std::string::npos);
  EXPECT_NE(run.seen.find("\x1b[0 q\x1b[?25h"), std::string::npos);
}

}  // namespace
}  // namespace booklist::testkit

namespace booklist::testkit {
namespace {

const std::string KEYPAD_ON = "\x1b[?1h\x1b=";   // st's and xterm's smkx
const std::string KEYPAD_OFF = "\x1b[?1l\x1b>";  // their rmkx

// A year file of the example checkbook in `dir`'s folder "drive".
std::string exampleDrive(const TempDir& dir) {
  const std::string drive = dir.file("drive");
  mkdir(drive.c_str(), 0777);
  writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
  return drive;
}

void expectExampleListing(PtyRun& run, const TempDir& dir, const std::string& name) {
  EXPECT_EQ(run.exitStatus(), 0) << name << ": " << run.seen;
  EXPECT_EQ(readFile(dir.file("printer.prn")),
            readFile(sourceDir() + "/tests/e2e/data/example_1987.prn"))
      << name;
}

// The program answered as st answers its keys in the keypad mode it is in: application
// mode once smkx came (its terminfo strings), normal mode otherwise (Insert ESC [ 4 h,
// Delete ESC [ P). The year is typed with editing keys only st's strings can make right.
TEST(Keypad, StKeysInEitherKeypadMode) {
  const struct {
    const char* term;
    bool application;  // the entry has smkx: the keypad is put into application mode
  } cases[] = {
      {"st-256color", true}, {"st-without-an-entry", false},  // today's table alone
  };
  for (const auto& c : cases) {
    TempDir dir;
    PtyRun run(exampleDrive(dir), dir.file("printer.prn"), c.term);
    const std::size_t prompt = run.readUntil("WHAT YEAR PLEASE ? ");
    ASSERT_NE(prompt, std::string::npos) << c.term << ": " << run.seen;
    const bool application = run.seen.substr(0, prompt).find(KEYPAD_ON) != std::string::npos;
    ASSERT_EQ(application, c.application) << c.term;
    const std::string insert = application ? "\x1b[2~" : "\x1b[4h";
    const std::string del = application ? "\x1b[3~" : "\x1b[P";
    const std::string home = application ? "\x1b[1~" : "\x1b[H";
    const std::string left = application ? "\x1bOD" : "\x1b[D";
    // "987", Home, Insert, "1", End, "x", Left, Delete: 1987.
    run.type("987" + home + insert + "1\x1b[4~x" + left + del + "\r");
    ASSERT_NE(run.readUntil("WHAT DRIVE ARE", prompt), std::string::npos) << c.term << run.seen;
    EXPECT_NE(run.seen.find("1987", prompt), std::string::npos) << c.term;
    run.type("A\r");
    expectExampleListing(run, dir, c.term);
    const std::size_t end = run.seen.rfind("\x1b[r");
    ASSERT_NE(end, std::string::npos) << c.term;
    EXPECT_EQ(run.seen.find(KEYPAD_OFF, end) != std::string::npos, c.application) << c.term;
  }
}

// What was typed before the start, while the terminal turned Enter into LF, keeps its Enter;
// an LF typed once the program has the terminal (Ctrl+J) does nothing.
TEST(TypedAhead, LinesTypedBeforeTheStartKeepTheirEnter) {
  const struct {
    const char* name;
    std::string typedAhead;
    std::string typedAtTheDrive;  // typed once the drive question shows; "" for none
  } cases[] = {
      {"both answers", "1987\rA\r", ""},
      {"the year", "1987\r", "X\n\bA\r"},  // Ctrl+J no Enter: X is rubbed out
  };
  for (const auto& c : cases) {
    TempDir dir;
    PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm", c.typedAhead);
    if (!c.typedAtTheDrive.empty()) {
      ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << c.name << ": " << run.seen;
      run.type(c.typedAtTheDrive);
    }
    expectExampleListing(run, dir, c.name);
  }
}

// The first question shows before any answer to the start's requests: nothing waits for
// them. Answers coming at the question are not typed, the keys around them keep their
// order, and the style reported is given back at the end.
TEST(CursorStyle, AnswersAtTheQuestionAreTakenOut) {
  TempDir dir;
  PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm");
  const std::size_t prompt = run.readUntil("WHAT YEAR PLEASE ? ");
  ASSERT_NE(prompt, std::string::npos) << run.seen;
  run.type("1\x1bP1$r3 q\x1b\\9\x1b[?64;1;2;6;9;15;18;21;22c87\r");
  ASSERT_NE(run.readUntil("WHAT DRIVE ARE", prompt), std::string::npos) << run.seen;
  run.type("A\r");
  expectExampleListing(run, dir, "answers at the question");
  const std::size_t end = run.seen.rfind("\x1b[r");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(run.seen.find("\x1b[3 q\x1b[?25h", end), std::string::npos);
}

// Whole answers typed ahead: the program can end before the terminal answers. The answers
// are still taken, not left for the shell, and the style reported is the one given back.
TEST(CursorStyle, AnswersAfterTheLastKeyAreNotLeftForTheShell) {
  TempDir dir;
  PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm", "1987\rA\r");
  ASSERT_NE(run.readUntil(CURSOR_STYLE_REQUEST), std::string::npos) << run.seen;
  run.type("\x1bP1$r6 q\x1b\\\x1b[?64;1;2c");
  expectExampleListing(run, dir, "typed ahead");
  const std::size_t end = run.seen.rfind("\x1b[r");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(run.seen.find("\x1b[6 q\x1b[?25h", end), std::string::npos);
  EXPECT_EQ(run.unreadInput(), 0);
}

}  // namespace
}  // namespace booklist::testkit
