// The built program on a pseudo-terminal driven by the test itself, which answers the
// start's requests as a terminal would: as xterm does (cursor style and device
// attributes), with the device attributes only, or not at all. The cursor style given back
// at the end is the one the terminal reported, else the terminal's default; keys typed
// before the answers belong to the first question.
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
// as its controlling terminal; the test holds the master side.
class PtyRun {
 public:
  PtyRun(const std::string& drive, const std::string& printer, const std::string& term) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    const std::string slaveName = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd)
        dup2(slave, fd);
      if (slave > 2) close(slave);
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
