// Test support: a tmux pane of its own (one tmux server per pane) in which a program
// runs on a real pseudo-terminal; keys are sent to it and its screen is read back.
#pragma once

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
  // "#{cursor_x},#{cursor_y}".
  std::string cursor() const;

  // Polls the condition for up to ten seconds.
  bool waitFor(const std::function<bool()>& condition) const;
  bool waitForText(const std::string& text) const;

 private:
  std::string server_;
};

}  // namespace booklist::testkit
