// The tmux pane of the terminal tests.
#include "support/tmux.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace booklist::testkit {

// Drives programs on a real pseudo-terminal by building shell command lines for the tmux client
// and reading back what it prints. Keys, screen text and mode queries pass through TmuxPane::tmux,
// while unread input and the terminal size are asked of the kernel through the pane's tty. Keys
// are sent without waiting for the program, so a caller polls with waitFor until their effect
// shows. PaneRun puts a reading of the terminal modes on either side of a program, to be compared
// once it has ended.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

bool haveTmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

TmuxPane::TmuxPane(const std::string& test) {
  static int count = 0;
  // The process id and the count keep panes apart, within one test program and between several run
  // at once, so kill-server ends just this pane's server.
  server_ = "booklist-" + test + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  // /dev/null as the configuration file keeps the user's own tmux settings out.
  tmux("-f /dev/null new-session -d -x 80 -y 25 sh");
}

TmuxPane::~TmuxPane() {
  tmux("kill-server");
}

std::string TmuxPane::tmux(const std::string& arguments) const {
  return commandOutput("tmux -L " + server_ + " " + arguments + " 2>/dev/null");
}

void TmuxPane::typeLiteral(const std::string& text) const {
  // Without -l, tmux would take a text such as Enter for the name of a key.
  tmux("send-keys -t 0 -l " + quoted(text));
}

void TmuxPane::key(const std::string& name) const {
  tmux("send-keys -t 0 " + name);
}

void TmuxPane::run(const std::string& commandLine) const {
  typeLiteral(commandLine);
  key("Enter");
}

std::string TmuxPane::shown() const {
  return tmux("capture-pane -p -t 0");
}

std::vector<std::string> TmuxPane::lines() const {
  std::vector<std::string> rows;
  const std::string text = shown();
  std::size_t start = 0;
  // A row ends at its newline: "a\n\nb\n" gives three rows, the middle one empty. Text after the
  // last newline is dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  return rows;
}

std::string TmuxPane::state() const {
  return tmux("display -p -t 0 '#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower}'");
}

std::string TmuxPane::keypad() const {
  return tmux("display -p -t 0 '#{keypad_cursor_flag} #{keypad_flag}'");
}

std::string TmuxPane::cursor() const {
  std::string position = tmux("display -p -t 0 '#{cursor_x},#{cursor_y}'");
  if (!position.empty() && position.back() == '\n') position.pop_back();
  return position;
}

namespace {

// The pane's terminal, opened aside for a question to the kernel; -1 when it cannot be.
int openTerminal(const TmuxPane& pane) {
  std::string tty = pane.tmux("display -p -t 0 '#{pane_tty}'");
  if (!tty.empty() && tty.back() == '\n') tty.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of the test. An
  // empty name makes the open fail, which gives -1.
  return open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

int TmuxPane::unreadInput() const {
  const int fd = openTerminal(*this);
  int count = -1;
  if (fd >= 0 && ioctl(fd, FIONREAD, &count) != 0) count = -1;
  if (fd >= 0) close(fd);
  return count;
}

std::string TmuxPane::terminalSize() const {
  const int fd = openTerminal(*this);
  winsize size{};
  const bool known = fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0;
  if (fd >= 0) close(fd);
  return known ? std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) : "";
}

bool TmuxPane::waitFor(const std::function<bool()>& condition) const {
  // 200 sleeps of 50 ms make the ten seconds; the time the condition itself takes comes on top.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool TmuxPane::waitForText(const std::string& text) const {
  return waitFor([&] { return shown().find(text) != std::string::npos; });
}

void PaneRun::start(const std::string& program, const std::string& prefix,
                    const std::string& then) const {
  // The second reading is written aside and moved into place, so that "after" is whole
  // once it is there.
  const std::string after = dir.file("after");
  // exec keeps the process id, so the number sh wrote with $$ is the program's. s takes the exit
  // status before stty overwrites $?.
  pane.run(prefix + "stty -g >" + dir.file("before") + "; sh -c 'echo $$ >" + dir.file("pid") +
           "; exec " + program + "'; s=$?; stty -g >" + after + ".new; mv " + after + ".new " +
           after + (then.empty() ? "" : "; " + then));
}

pid_t PaneRun::pid() const {
  return static_cast<pid_t>(std::stol(readFile(dir.file("pid"))));
}

void PaneRun::expectTerminalGivenBack() const {
  ASSERT_TRUE(pane.waitFor([&] { return fileExists(dir.file("after")); })) << pane.shown();
  EXPECT_EQ(readFile(dir.file("after")), readFile(dir.file("before")));
  EXPECT_EQ(pane.state(), TERMINAL_GIVEN_BACK);
  EXPECT_EQ(pane.keypad(), KEYPAD_NORMAL);
}

}  // namespace booklist::testkit
