// Test support: a tmux pane of its own (one tmux server per pane) in which a program
// runs on a real pseudo-terminal; keys are sent to it and its screen is read back.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

namespace booklist::testkit {

// The text as one single-quoted shell word.
std::string quoted(const std::string& text);
bool haveTmux();

// A shell in an 80 x 25 pane on a tmux server of its own, killed with the pane.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& test);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string tmux(const std::string& arguments) const;
  // The bytes as typed, one key each.
  void typeLiteral(const std::string& text) const;
  // One named key in tmux's names: Enter, Home, C-Left, C-c, ...
  void key(const std::string& name) const;
  // A shell command line typed and entered.
  void run(const std::string& commandLine) const;

  std::string shown() const;
  std::vector<std::string> lines() const;
  // "#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower}" and a newline.
  std::string state() const;
  // Whether the cursor keys and the keypad are in application mode: "1 1\n" for both.
  std::string keypad() const;
  // "#{cursor_x},#{cursor_y}".
  std::string cursor() const;

  // Bytes typed in the pane that the program there has not read yet.
  int unreadInput() const;
  // The size of the pane's terminal as the kernel holds it: "WIDTHxHEIGHT". A program in
  // the pane is sent SIGWINCH when it changes.
  std::string terminalSize() const;

  // Polls the condition for up to ten seconds.
  bool waitFor(const std::function<bool()>& condition) const;
  bool waitForText(const std::string& text) const;

 private:
  std::string server_;
};

// The pane's state() once a program gave the terminal back: the cursor shows, the whole
// screen scrolls.
inline constexpr char TERMINAL_GIVEN_BACK[] = "1 0 24\n";
// The pane's keypad() while the terminal is the program's (application cursor keys, the
// numeric keypad left as it was), and once it is given back.
inline constexpr char KEYPAD_APPLICATION[] = "1 0\n";
inline constexpr char KEYPAD_NORMAL[] = "0 0\n";

// A program run in a pane between two readings of the terminal's modes (stty -g) into the
// files "before" and "after" of `dir`; the program's process id is in the file "pid".
struct PaneRun {
  TempDir dir;
  TmuxPane pane;

  explicit PaneRun(const std::string& test) : pane(test) {}

  // Enters the command line: `prefix`, the first reading, `program` (shell words, run by
  // sh -c in place of the shell that wrote "pid"), the second reading, then `then`, in
  // which $s is the program's exit status.
  void start(const std::string& program, const std::string& prefix = "",
             const std::string& then = "") const;
  pid_t pid() const;
  // Once the second reading is there: the modes are those found, and the pane's state is
  // TERMINAL_GIVEN_BACK.
  void expectTerminalGivenBack() const;
};

}  // namespace booklist::testkit
