// The terminal and the standard streams as the console sees them: a small interface with
// one real implementation over /dev/tty and the descriptors 0 and 1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/terminal_description.h"
#include "keys/terminal_answers.h"

namespace booklist {

inline constexpr int DEFAULT_SCREEN_WIDTH = 80;
inline constexpr int DEFAULT_SCREEN_HEIGHT = 25;
inline constexpr int MAX_SCREEN_WIDTH = 255;

struct ScreenSize {
  int width = DEFAULT_SCREEN_WIDTH;
  int height = DEFAULT_SCREEN_HEIGHT;
};

// What a read of the keyboard or of redirected standard input gives.
struct InputRead {
  enum class Kind {
    Byte,         // `byte` came
    Timeout,      // nothing came within the wait
    Interrupted,  // SIGINT (Ctrl+Break) arrived while waiting
    End,          // the stream has ended
    // The window was resized, or the terminal was taken back after a stop: the screen must
    // be drawn again (takeScreenChange says it once).
    ScreenChanged,
  };
  Kind kind;
  unsigned char byte = 0;
};

inline constexpr int WAIT_FOREVER = -1;

class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual bool inputIsConsole() const = 0;
  virtual bool outputIsConsole() const = 0;
  // Standard input and output are a terminal the program does not drive (TERM=dumb) that
  // echoes what is typed itself: a typed line is on standard output already.
  virtual bool linesEchoedOnOutput() const { return false; }
  // A screen exists when the program has a controlling terminal.
  virtual bool hasScreen() const = 0;
  virtual ScreenSize screenSize() const = 0;

  // Bytes for the screen, written as they are; nothing when there is no screen.
  virtual void writeScreen(std::string_view bytes) = 0;
  virtual void writeOutput(std::string_view bytes) = 0;

  // One keyboard byte, waiting at most timeoutMs (WAIT_FOREVER: no limit); or what ended
  // the wait.
  virtual InputRead readKeyByte(int timeoutMs) = 0;
  virtual bool keyWaiting() = 0;
  // Drops keyboard type-ahead, a pending Ctrl+Break included.
  virtual void discardTypeAhead() = 0;
  // One byte of redirected standard input, or what ended the wait (never a timeout).
  virtual InputRead readInputByte() = 0;
  // Why standard input ended, when a read failed ("standard input: Is a directory"); empty
  // at its end of file.
  virtual std::string inputEndCause() const { return {}; }

  // True once for each SIGINT that arrived since the last call (several count as one).
  virtual bool takeInterrupt() = 0;
  // True once after the window was resized or the terminal was taken back after a stop
  // (SIGWINCH, SIGCONT): the screen's size may differ and its contents are not the
  // program's any more.
  virtual bool takeScreenChange() = 0;

  // The key strings the terminal's own description names; none where it has no entry.
  virtual std::vector<KeyString> describedKeys() const { return {}; }
  // An answer to the start's requests, found among the keys whenever it came. Only the
  // first answer to each request counts.
  virtual void takeAnswer(const TerminalAnswer& answer) { static_cast<void>(answer); }
  // The start's requests have been sent and the last of their answers has not come yet.
  virtual bool answersDue() const { return false; }

  // Whether the cursor's shape may be changed: only where it can be given back as it was
  // found, by the style the terminal reported or by its entry's own reset string. May
  // become true later in the run, when the terminal's answer comes.
  virtual bool canShapeCursor() const { return true; }
  // The cursor's shape has been changed: it is given back at the end.
  virtual void cursorShaped() {}

  // Gives the terminal back as it was found, at an end: no question follows, so SIGINT is
  // ignored from then on. Idempotent.
  virtual void restore() = 0;
};

// What the terminal is told by the process's environment.
struct TerminalSettings {
  std::string type;                          // TERM; empty when unset
  std::vector<std::string> terminfoFolders;  // where the type's entry is looked for
};
TerminalSettings terminalSettings(const ProcessHost& process);

// The real terminal, put into raw mode for the whole run. Only one may exist at a time;
// it is given back by restore(), by its destructor and by SIGTERM, SIGHUP and SIGQUIT.
// A stop (SIGTSTP, SIGTTIN, SIGTTOU) gives it back before the program stops; SIGCONT takes
// it again when the program is in the foreground. A terminal the program cannot drive
// (TERM=dumb) is not opened: the standard streams are used as they are.
std::unique_ptr<Terminal> openTerminal(const TerminalSettings& settings);

// Whether the program draws on a terminal of this TERM: every terminal but "dumb" (TERM
// unset included: the terminal is taken as a VT100 / xterm kind).
bool canDrive(std::string_view term);

// Whether the terminal is asked for its cursor style at the start: not the Linux console,
// which has no such styles and would show the request's text.
bool canAskCursorStyle(std::string_view term);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that nothing
// the program opens later lands there. Called first, before anything is opened.
void openClosedStandardStreams();

}  // namespace booklist
