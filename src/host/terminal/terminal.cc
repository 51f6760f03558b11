// The real terminal: raw mode on /dev/tty for the run, given back at every end and at every
// stop, taken again on SIGCONT; keys, redirected standard input, SIGINT standing for
// Ctrl+Break, SIGWINCH telling of a new window size.
#include "host/terminal/terminal.h"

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
#include <utility>

#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/calls/write_all.h"
#include "host/process/fatal_signals.h"
#include "host/terminal/tty_holds.h"

namespace booklist {

namespace {

// Sent when the terminal is given back: the whole screen scrolls again, video attributes
// are plain, the cursor has the user's shape again where the program changed it (the
// style the terminal reported, else the entry's own reset string) and is visible, and the
// cursor keys are in their normal mode again.
constexpr char RESTORE_START[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m";
constexpr char RESTORE_END[] = "\x1b[?25h";
constexpr std::size_t MAX_KEYPAD_STRING = 32;  // longer keypad strings are not used
constexpr std::size_t MAX_SHAPE_RESET = 32;    // the entry's Se, or ESC [ Ps SP q

// Bytes a signal handler writes, in static storage. The handlers read `active`; an update
// is written into the other copy, which then becomes the active one.
struct SignalBytes {
  char copies[2][sizeof RESTORE_START + sizeof RESTORE_END + MAX_SHAPE_RESET + MAX_KEYPAD_STRING] =
      {};
  std::size_t lengths[2] = {};
  volatile sig_atomic_t active = 0;

  void set(std::string_view bytes) {
    const int next = 1 - active;
    lengths[next] = std::min(bytes.size(), sizeof copies[next]);
    std::memcpy(copies[next], bytes.data(), lengths[next]);
    active = next;
  }
  void writeTo(int fd) const { writeAll(fd, copies[active], lengths[active]); }
};
SignalBytes restoreBytes;
SignalBytes keypadOnBytes;  // sent when raw mode is taken again after a stop
std::string keypadOff;
std::string reportedStyle;  // the DECSCUSR number the terminal reported; empty: none
std::string shapeReset;     // the entry's Se; empty: none
bool cursorShapeChanged = false;

void setRestoreBytes() {
  std::string bytes = RESTORE_START;
  if (cursorShapeChanged)
    bytes += reportedStyle.empty() ? shapeReset : "\x1b[" + reportedStyle + " q";
  bytes += RESTORE_END;
  bytes += keypadOff;
  restoreBytes.set(bytes);
}

// How long after the requests an answer is still looked for at the end, so that it does
// not reach the shell as typed text.
constexpr auto ANSWER_WAIT = std::chrono::milliseconds(300);

constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The state the signal handlers need: plain globals, since a handler can reach nothing
// else. One terminal exists at a time. The descriptors are the terminal's own (tty_,
// wakeRead_, wakeWrite_); these are their numbers, for the handlers.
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
  restoreBytes.writeTo(ttyFd);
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
  keypadOnBytes.writeTo(ttyFd);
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
  explicit HostTerminal(TerminalSettings settings) : settings_(std::move(settings)) {
    reportedStyle.clear();
    shapeReset.clear();
    cursorShapeChanged = false;
    setRestoreBytes();
    if (canDrive(settings_.type)) {
      inputIsConsole_ = isatty(STDIN_FILENO) == 1;
      outputIsConsole_ = isatty(STDOUT_FILENO) == 1;
      tty_ = Descriptor(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
      ttyFd = tty_.get();
    } else {
      // Left in the modes it has: its own line editing and echo serve the questions.
      termios modes{};
      linesEchoed_ = isatty(STDOUT_FILENO) == 1 && tcgetattr(STDIN_FILENO, &modes) == 0 &&
                     (modes.c_lflag & ECHO) != 0;
    }
    outputIsTerminal_ = isatty(STDOUT_FILENO) == 1;
    if (int ends[2]; pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead_ = Descriptor(ends[0]);
      wakeWrite_ = Descriptor(ends[1]);
      wakeFds[0] = ends[0];
      wakeFds[1] = ends[1];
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
      if (rawActive) takeKeyboard();
    }
  }

  ~HostTerminal() override {
    HostTerminal::restore();
    ttyFd = -1;
    wakeFds[0] = wakeFds[1] = -1;
    // The descriptors close after these: no handler uses a closed one.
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
  // A terminal whose own output translation turns LF into CR LF (ONLCR, as a terminal the
  // program does not drive is left) gets LF for each CR LF, so that CR LF arrives.
  void writeOutput(std::string_view bytes) override {
    termios modes{};
    if (outputIsTerminal_ && bytes.find("\r\n") != std::string_view::npos &&
        tcgetattr(STDOUT_FILENO, &modes) == 0 && (modes.c_oflag & OPOST) != 0 &&
        (modes.c_oflag & ONLCR) != 0) {
      std::string translated;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        translated += bytes[i];
      }
      writeAll(STDOUT_FILENO, translated.data(), translated.size());
      return;
    }
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  InputRead readKeyByte(int timeoutMs) override {
    if (!typedAhead_.empty() && keyFd() == ttyFd) {
      const auto byte = static_cast<unsigned char>(typedAhead_.front());
      typedAhead_.erase(0, 1);
      return {InputRead::Kind::Byte, byte};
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
    // Answers still due are taken out first: a flush could cut one, leaving its rest to be
    // typed.
    if (rawActive && answersOutstanding_) takeLateAnswers();
    if (ttyFd >= 0) tcflush(ttyFd, TCIFLUSH);
    takeInterrupt();
  }

  InputRead readInputByte() override {
    for (;;) {
      const InputRead result = readByte(STDIN_FILENO, WAIT_FOREVER);
      if (result.kind != InputRead::Kind::Timeout) return result;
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
    if (rawActive && answersOutstanding_) takeLateAnswers();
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

  std::vector<KeyString> describedKeys() const override { return describedKeys_; }

  // Only the first answer to each request counts: a second one (pasted, forged) changes
  // nothing. The device attributes' answer comes after the cursor style's, if at all.
  void takeAnswer(const TerminalAnswer& answer) override {
    if (!answersOutstanding_) return;
    if (answer.kind == AnswerKind::DeviceAttributes) answersOutstanding_ = false;
    if (answer.kind == AnswerKind::CursorStyle && !styleAnswered_) {
      styleAnswered_ = true;
      reportedStyle = answer.cursorStyle;
      setRestoreBytes();
    }
  }

  bool answersDue() const override { return answersOutstanding_; }

  bool canShapeCursor() const override { return !reportedStyle.empty() || !shapeReset.empty(); }

  void cursorShaped() override {
    if (cursorShapeChanged) return;
    cursorShapeChanged = true;
    setRestoreBytes();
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

  // Right after raw mode is taken: the keys typed ahead are taken out first, as the old
  // modes shaped them; then the keypad goes into application mode where the terminal's
  // description says how, and the cursor style is asked for. Nothing waits for the
  // answers: they are taken out of the keys whenever they come.
  void takeKeyboard() {
    takeTypedAhead();
    const std::string& term = settings_.type;
    std::string start;
    if (const std::optional<TerminalDescription> description =
            readTerminalDescription(term, settings_.terminfoFolders)) {
      describedKeys_ = description->keys;
      if (description->cursorShapeReset.size() <= MAX_SHAPE_RESET)
        shapeReset = description->cursorShapeReset;
      if (description->keypadOn.size() <= MAX_KEYPAD_STRING &&
          description->keypadOff.size() <= MAX_KEYPAD_STRING) {
        keypadOnBytes.set(description->keypadOn);
        keypadOff = description->keypadOff;
        setRestoreBytes();
        start = description->keypadOn;
      }
    }
    // Asked only where the answers can be heard: a program in the background cannot read
    // the terminal.
    if (canAskCursorStyle(term) && tcgetpgrp(ttyFd) == getpgrp()) {
      start += TERMINAL_REQUESTS;
      answersOutstanding_ = true;
      requestsSent_ = std::chrono::steady_clock::now();
    }
    if (!start.empty()) writeAll(ttyFd, start.data(), start.size());
  }

  // What the line discipline had already delivered when raw mode was taken was typed under
  // the old modes: where they turned CR into LF (ICRNL), an LF among those bytes is an Enter.
  void takeTypedAhead() {
    for (;;) {
      pollfd tty{ttyFd, POLLIN, 0};
      if (poll(&tty, 1, 0) != 1 || (tty.revents & POLLIN) == 0) break;
      char buffer[256];
      const ssize_t n = read(ttyFd, buffer, sizeof buffer);
      if (n <= 0) break;
      typedAhead_.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    if ((foundModes.c_iflag & ICRNL) != 0)
      std::replace(typedAhead_.begin(), typedAhead_.end(), '\n', '\r');
  }

  // At the end (and before type-ahead is flushed), answers that have not come yet are taken
  // out of the terminal, so that they are not left for the shell: what has come already,
  // whenever that was, then what comes until ANSWER_WAIT after the requests, and for an
  // answer under way until ANSWER_WAIT after its last byte. Read a byte at a time, so that
  // nothing after the last answer is taken. Keys among them are dropped: the program has
  // ended, or flushes them anyway.
  void takeLateAnswers() {
    using Clock = std::chrono::steady_clock;
    std::string got;
    auto deadline = std::max(requestsSent_ + ANSWER_WAIT, Clock::now());
    while (answersOutstanding_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd tty{ttyFd, POLLIN, 0};
      const int ready = poll(&tty, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (tty.revents & POLLIN) == 0) break;
      char byte = 0;
      const ssize_t n = read(ttyFd, &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      got += byte;
      for (;;) {
        TerminalAnswer answer;
        const AnswerScan scan = scanTerminalAnswer(got, answer);
        if (scan == AnswerScan::Partial) {
          if (answerStartSeen(got)) deadline = std::max(deadline, Clock::now() + ANSWER_WAIT);
          break;
        }
        if (scan == AnswerScan::Whole) {
          takeAnswer(answer);
          got.erase(0, answer.length);
        } else if (!got.empty()) {
          got.erase(0, 1);
        }
        if (got.empty()) break;
      }
    }
  }

  // Waits for fd and for the signal wake-up together, so that no interrupt is missed.
  static InputRead readByte(int fd, int timeoutMs) {
    for (;;) {
      if (fd == ttyFd && terminalTaken && !rawActive) waitForeground();
      if (interruptPending) return {InputRead::Kind::Interrupted};
      if (screenChangePending) return {InputRead::Kind::ScreenChanged};
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
      const int ready = poll(fds, wakeFds[0] >= 0 ? 2 : 1, timeoutMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {InputRead::Kind::End};
      }
      if (ready == 0) return {InputRead::Kind::Timeout};
      if (wakeFds[0] >= 0 && fds[1].revents != 0) {
        drainWakeups();  // the flags say what woke the wait
        continue;
      }
      if (fds[0].revents == 0) continue;
      unsigned char byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n == 1) return {InputRead::Kind::Byte, byte};
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of file, or a stream that cannot be read any more: no further input comes.
      if (n < 0 && fd == STDIN_FILENO) inputReadErrno = errno;
      return {InputRead::Kind::End};
    }
  }

  const TerminalSettings settings_;
  Descriptor tty_;  // /dev/tty, when the terminal is driven
  Descriptor wakeRead_;
  Descriptor wakeWrite_;
  bool inputIsConsole_ = false;
  bool outputIsConsole_ = false;
  bool linesEchoed_ = false;
  std::string typedAhead_;  // keys typed before raw mode was taken
  std::vector<KeyString> describedKeys_;
  bool answersOutstanding_ = false;  // the device attributes' answer has not come yet
  bool styleAnswered_ = false;       // the cursor style's answer has come
  bool outputIsTerminal_ = false;    // standard output is a terminal
  std::chrono::steady_clock::time_point requestsSent_;
  bool interruptInstalled_ = false;
  bool screenSignalsInstalled_ = false;
  struct sigaction foundScreenActions_[std::size(SCREEN_SIGNALS)]{};
};

}  // namespace

bool canAskCursorStyle(std::string_view term) {
  // The Linux console has no cursor styles and takes the request's text as characters.
  return term != "linux";
}

bool canDrive(std::string_view term) {
  return term != "dumb";
}

TerminalSettings terminalSettings(const ProcessHost& process) {
  return {process.variable("TERM").value_or(""), terminfoFolders(process)};
}

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: the closed one itself.
    Descriptor opened(open("/dev/null", O_RDWR));
    if (opened.get() == fd) opened.release();  // kept open for good, in its place
  }
}

std::unique_ptr<Terminal> openTerminal(const TerminalSettings& settings) {
  return std::make_unique<HostTerminal>(settings);
}

}  // namespace booklist
