// The real terminal: raw mode on /dev/tty for the run, given back at every end and at every
// stop, taken again on SIGCONT; keys, redirected standard input, SIGINT standing for
// Ctrl+Break, SIGWINCH telling of a new window size.
#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/fatal_signals.h"
#include "host/host_error.h"
#include "host/tty_holds.h"
#include "host/write_all.h"

namespace booklist {

namespace {

// Sent when the terminal is given back: the whole screen scrolls again, video attributes
// are plain, the cursor has the user's shape (the style the terminal reported at the start,
// else the terminal's default style) and is visible.
constexpr char RESTORE_START[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[";
constexpr char RESTORE_END[] = " q\x1b[?25h";
char restoreBytes[sizeof RESTORE_START + sizeof RESTORE_END + 8] = {};
std::size_t restoreLength = 0;

void setRestoreBytes(std::string_view cursorStyle) {
  std::string bytes = RESTORE_START;
  bytes += cursorStyle;
  bytes += RESTORE_END;
  restoreLength = std::min(bytes.size(), sizeof restoreBytes);
  std::memcpy(restoreBytes, bytes.data(), restoreLength);
}

// The cursor-style request (DECRQSS for DECSCUSR), fenced by the primary device attributes
// request that every terminal of the VT100 kind answers: once that answer is in, the
// cursor style's answer has come, or none will.
constexpr std::string_view CURSOR_STYLE_REQUEST =
    "\x1bP$q q\x1b\\"
    "\x1b[c";
// How long a terminal that answers nothing at all holds up the start.
constexpr int ANSWER_WAIT_MS = 300;

constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The state the signal handlers need: plain globals, since a handler can reach nothing
// else. One terminal exists at a time.
int ttyFd = -1;
termios foundModes{};
volatile sig_atomic_t rawActive = 0;
// From the start, when raw mode was set, until the terminal is given back at the end.
volatile sig_atomic_t terminalTaken = 0;
volatile sig_atomic_t interruptPending = 0;
volatile sig_atomic_t screenChangePending = 0;
// SIGINT, SIGWINCH and SIGCONT write a byte here so that a waiting poll wakes up.
int wakeFds[2] = {-1, -1};
// The errno of the read that ended standard input; 0 at its end of file.
int inputReadErrno = 0;
struct sigaction stopAction {};

// Async-signal-safe: only write and tcsetattr.
void giveBackModes() {
  if (!rawActive) return;
  rawActive = 0;
  writeAll(ttyFd, restoreBytes, restoreLength);
  tcsetattr(ttyFd, TCSANOW, &foundModes);
}

void wakeUp() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wakeFds[1], &byte, 1);
}

void onInterrupt(int) {
  const int saved = errno;
  interruptPending = 1;
  wakeUp();
  errno = saved;
}

void onWindowChange(int) {
  const int saved = errno;
  if (rawActive) {
    screenChangePending = 1;
    wakeUp();
  }
  errno = saved;
}

termios rawModes(termios modes);

// Async-signal-safe. Raw mode again after a stop, with the modes found now (the user may
// have changed them meanwhile); the screen is drawn again by the program's next wait. A
// process in the background leaves the terminal alone: its next read stops it again.
// Called from the SIGCONT handler and after the stop handler's own stop.
void takeBackModes() {
  if (ttyFd < 0) return;
  if (tcgetpgrp(ttyFd) != getpgrp()) return;
  // Still raw: the stop was one that cannot be caught (SIGSTOP), and the shell may have
  // set its own modes meanwhile. The modes found at the start stay the ones given back.
  if (!rawActive && tcgetattr(ttyFd, &foundModes) != 0) return;
  const termios raw = rawModes(foundModes);
  if (tcsetattr(ttyFd, TCSANOW, &raw) != 0) return;
  rawActive = 1;
  screenChangePending = 1;
  wakeUp();
}

void onContinue(int) {
  const int saved = errno;
  takeBackModes();
  if (terminalTaken && !rawActive) wakeUp();  // continued in the background: see waitForeground
  errno = saved;
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal given back, then the signal's own stop; the
// handler goes on when the program is continued.
void onStop(int signo) {
  const int saved = errno;
  giveBackModes();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signo, &stop, nullptr);
  raise(signo);  // blocked inside the handler: it strikes at the unblocking
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signo, &stopAction, nullptr);  // SIGCONT's handler has taken the terminal again
  errno = saved;
}

// A stop gave the terminal back and `bg` continued the program in the background. A read
// of the keyboard there would stop it (SIGTTIN) but the wait's poll does not, and a later
// `fg` of a running job sends no SIGCONT: the program would wait on a cooked terminal. So
// the wait stops it as the read would; `fg` then continues it, and SIGCONT takes the
// terminal again. In the foreground already (a `fg` came first), the terminal is taken here.
void waitForeground() {
  takeBackModes();
  if (rawActive) return;
  const pid_t foreground = tcgetpgrp(ttyFd);
  if (foreground > 0 && foreground != getpgrp()) raise(SIGTTIN);
}

void drainWakeups() {
  char buffer[64];
  while (read(wakeFds[0], buffer, sizeof buffer) > 0) {
  }
}

termios rawModes(termios modes) {
  // Input: no CR/NL translation, no flow control (Ctrl+S, Ctrl+Q are typed), 8-bit clean.
  modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                          IXOFF | IXANY);
  // Output: bytes go out as they are; the screen writes CR LF itself.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Control: 8-bit characters.
  modes.c_cflag |= CS8;
  // Local: no echo, no line discipline, no signals from keys (Ctrl+C, Ctrl+\, Ctrl+Z are
  // bytes), no extended input processing (Ctrl+V is typed).
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // A read returns as soon as one byte is there; waits are done by poll.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

class HostTerminal final : public Terminal {
 public:
  HostTerminal() {
    setRestoreBytes("0");
    if (canDrive(std::getenv("TERM"))) {
      inputIsConsole_ = isatty(STDIN_FILENO) == 1;
      outputIsConsole_ = isatty(STDOUT_FILENO) == 1;
      ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
      // Left in the modes it has: its own line editing and echo serve the questions.
      termios modes{};
      linesEchoed_ = isatty(STDOUT_FILENO) == 1 && tcgetattr(STDIN_FILENO, &modes) == 0 &&
                     (modes.c_lflag & ECHO) != 0;
    }
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
      struct sigaction action {};
      action.sa_handler = onInterrupt;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: a blocked wait must wake up
      sigaction(SIGINT, &action, nullptr);
      interruptInstalled_ = true;
    }
    if (ttyFd >= 0 && tcgetattr(ttyFd, &foundModes) == 0) {
      const termios raw = rawModes(foundModes);
      installFatalSignalHandlers();
      addFatalSignalHook(giveBackModes);
      holdTty(ttyFd);  // the first to take it: a printer on this terminal leaves the modes
      installScreenSignalHandlers();
      // TCSANOW keeps what was typed ahead: it belongs to the first question.
      if (tcsetattr(ttyFd, TCSANOW, &raw) == 0) {
        rawActive = 1;
        terminalTaken = 1;
      }
      if (rawActive && canAskCursorStyle(std::getenv("TERM"))) askCursorStyle();
    }
  }

  ~HostTerminal() override {
    HostTerminal::restore();
    if (ttyFd >= 0) close(ttyFd);
    ttyFd = -1;
    for (int& fd : wakeFds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  bool inputIsConsole() const override { return inputIsConsole_; }
  bool linesEchoedOnOutput() const override { return linesEchoed_; }
  bool outputIsConsole() const override { return outputIsConsole_; }
  bool hasScreen() const override { return ttyFd >= 0; }

  ScreenSize screenSize() const override {
    winsize size{};
    if (ttyFd < 0 || ioctl(ttyFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      return {DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT};
    }
    return {std::min<int>(size.ws_col, MAX_SCREEN_WIDTH), size.ws_row};
  }

  // A screen or an output that takes no more bytes (hung up, closed pipe) is left behind:
  // nothing the program writes there may end the run.
  void writeScreen(std::string_view bytes) override {
    if (ttyFd >= 0) writeAll(ttyFd, bytes.data(), bytes.size());
  }
  void writeOutput(std::string_view bytes) override {
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  int readKeyByte(int timeoutMs) override {
    if (!typedAhead_.empty() && keyFd() == ttyFd) {
      const auto byte = static_cast<unsigned char>(typedAhead_.front());
      typedAhead_.erase(0, 1);
      return byte;
    }
    return readByte(keyFd(), timeoutMs);
  }

  bool keyWaiting() override {
    if (!typedAhead_.empty() && keyFd() == ttyFd) return true;
    pollfd key{keyFd(), POLLIN, 0};
    return poll(&key, 1, 0) == 1 && (key.revents & POLLIN) != 0;
  }

  void discardTypeAhead() override {
    typedAhead_.clear();
    if (ttyFd >= 0) tcflush(ttyFd, TCIFLUSH);
    takeInterrupt();
  }

  int readInputByte() override {
    for (;;) {
      const int result = readByte(STDIN_FILENO, WAIT_FOREVER);
      if (result != READ_TIMEOUT) return result;
    }
  }

  std::string inputEndCause() const override {
    if (inputReadErrno == 0) return {};
    return "standard input: " + errnoText(Errno{inputReadErrno});
  }

  bool takeInterrupt() override {
    if (!interruptPending) return false;
    interruptPending = 0;
    if (wakeFds[0] >= 0) drainWakeups();
    return true;
  }

  void restore() override {
    terminalTaken = 0;
    if (ttyFd >= 0) {
      giveBackModes();
      removeFatalSignalHook(giveBackModes);
      releaseTty(ttyFd);
    }
    if (interruptInstalled_) {
      // Given back only at an end, when no question follows: a SIGINT from now on has
      // nothing to break and must not kill a run whose end is already decided.
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGINT, &ignore, nullptr);
      interruptInstalled_ = false;
    }
    if (screenSignalsInstalled_) {
      for (std::size_t i = 0; i < std::size(SCREEN_SIGNALS); ++i)
        sigaction(SCREEN_SIGNALS[i], &foundScreenActions_[i], nullptr);
      screenSignalsInstalled_ = false;
    }
  }

  bool takeScreenChange() override {
    if (!screenChangePending) return false;
    screenChangePending = 0;
    return true;
  }

 private:
  static constexpr int SCREEN_SIGNALS[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU};

  // The terminal is the program's only while it is in the foreground: a stop gives it
  // back, SIGCONT takes it again, SIGWINCH asks for a new drawing. SA_RESTART: none of
  // them may fail a request; the waits themselves go on after EINTR.
  void installScreenSignalHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS)
      sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    stopAction = action;
    stopAction.sa_handler = onStop;
    for (std::size_t i = 0; i < std::size(SCREEN_SIGNALS); ++i) {
      const int s = SCREEN_SIGNALS[i];
      action.sa_handler = s == SIGWINCH ? onWindowChange : s == SIGCONT ? onContinue : onStop;
      sigaction(s, &action, &foundScreenActions_[i]);
    }
    screenSignalsInstalled_ = true;
  }

  int keyFd() const { return ttyFd >= 0 ? ttyFd : STDIN_FILENO; }

  // Sends the cursor-style request and reads the answers: until the device attributes'
  // answer is in, at most ANSWER_WAIT_MS. Keys typed meanwhile are kept for the first
  // question.
  void askCursorStyle() {
    writeAll(ttyFd, CURSOR_STYLE_REQUEST.data(), CURSOR_STYLE_REQUEST.size());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS);
    std::string got;
    std::optional<TerminalAnswers> answers;
    while (!(answers = findTerminalAnswers(got))) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd tty{ttyFd, POLLIN, 0};
      const int ready = poll(&tty, 1, static_cast<int>(left.count()) + 1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[256];
      const ssize_t n = read(ttyFd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    if (answers) {
      typedAhead_ = std::move(answers->rest);
      if (!answers->cursorStyle.empty()) setRestoreBytes(answers->cursorStyle);
    } else {
      typedAhead_ = std::move(got);
    }
  }

  // Waits for fd and for the signal wake-up together, so that no interrupt is missed.
  static int readByte(int fd, int timeoutMs) {
    for (;;) {
      if (fd == ttyFd && terminalTaken && !rawActive) waitForeground();
      if (interruptPending) return READ_INTERRUPTED;
      if (screenChangePending) return READ_SCREEN_CHANGED;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
      const int ready = poll(fds, wakeFds[0] >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return READ_END;
      }
      if (ready == 0) return READ_TIMEOUT;
      if (wakeFds[0] >= 0 && fds[1].revents != 0) {
        drainWakeups();  // the flags say what woke the wait
        continue;
      }
      if (fds[0].revents == 0) continue;
      unsigned char byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of file, or a stream that cannot be read any more: no further input comes.
      if (n < 0 && fd == STDIN_FILENO) inputReadErrno = errno;
      return READ_END;
    }
  }

  bool inputIsConsole_ = false;
  bool outputIsConsole_ = false;
  bool linesEchoed_ = false;
  std::string typedAhead_;  // keys read with the terminal's answers at the start
  bool interruptInstalled_ = false;
  bool screenSignalsInstalled_ = false;
  struct sigaction foundScreenActions_[std::size(SCREEN_SIGNALS)]{};
};

}  // namespace

bool canAskCursorStyle(const char* term) {
  // The Linux console has no cursor styles and takes the request's text as characters.
  return term == nullptr || std::strcmp(term, "linux") != 0;
}

std::optional<TerminalAnswers> findTerminalAnswers(std::string_view bytes) {
  // The device attributes: CSI ? parameters c.
  std::size_t fence = 0;
  std::size_t fenceEnd = 0;
  for (std::size_t at = bytes.find("\x1b[?"); at != std::string_view::npos;
       at = bytes.find("\x1b[?", at + 1)) {
    std::size_t i = at + 3;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'))
      ++i;
    if (i < bytes.size() && bytes[i] == 'c') {
      fence = at;
      fenceEnd = i + 1;
      break;
    }
  }
  if (fenceEnd == 0) return std::nullopt;
  TerminalAnswers answers;
  std::string rest(bytes.substr(0, fence));
  rest += bytes.substr(fenceEnd);
  // The cursor style: DCS 1 $ r Ps SP q ST (some terminals send 0 for a valid request).
  const std::size_t at = rest.find("\x1bP");
  if (at != std::string::npos) {
    const std::size_t end = rest.find("\x1b\\", at + 2);
    if (end != std::string::npos) {
      const std::string_view body = std::string_view(rest).substr(at + 2, end - at - 2);
      if (body.size() >= 5 && (body[0] == '0' || body[0] == '1') && body.substr(1, 2) == "$r" &&
          body.substr(body.size() - 2) == " q") {
        const std::string_view style = body.substr(3, body.size() - 5);
        if (!style.empty() && style.size() <= 2 &&
            style.find_first_not_of("0123456789") == std::string_view::npos) {
          answers.cursorStyle = style;
        }
      }
      rest.erase(at, end + 2 - at);
    }
  }
  answers.rest = std::move(rest);
  return answers;
}

bool canDrive(const char* term) {
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: the closed one itself.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

std::unique_ptr<Terminal> openTerminal() {
  return std::make_unique<HostTerminal>();
}

}  // namespace booklist
