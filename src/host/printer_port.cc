// The real printer port: a path opened for writing, a command fed through a pipe, or a
// PDF document; each opened here, where what it would write into is checked against the
// year file before anything is written.
#include "host/printer_port.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <linux/lp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "host/fatal_signals.h"
#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/printer_wait.h"
#include "host/spooler_port.h"
#include "host/tty_holds.h"
#include "host/write_all.h"

extern char** environ;

namespace booklist {

namespace {

constexpr const char* DEFAULT_DEVICE = "/dev/lp0";
// How long a fatal signal waits for a printer that takes no bytes: 10 waits of 100 ms.
constexpr int FATAL_SIGNAL_WAITS = 10;
constexpr int FATAL_SIGNAL_WAIT_MS = 100;

// The guard every target passes: `st` is what the target would write into.
void refuseYearFile(const struct stat& st, const std::optional<FileIdentity>& yearFile,
                    const std::string& subject) {
  if (isYearFile(st, yearFile)) {
    raiseHostError(DEVICE_UNAVAILABLE, subject + ": is the year file being listed");
  }
}

// The program's own pipes (the terminal's wake-up pipe) reached by a name such as
// /proc/self/fd/4: the listing would go into a pipe that only the program reads, and be
// lost or stall it. The program opens every descriptor of its own close-on-exec, so those
// are the ones with FD_CLOEXEC; a pipe it was given (inherited, so without it) stays a
// printer like any other.
void refuseOwnPipe(int printer, const struct stat& st, const std::string& subject) {
  if (!S_ISFIFO(st.st_mode)) return;
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int last = static_cast<int>(std::clamp(openMax, 64L, 4096L));
  for (int fd = 3; fd < last; ++fd) {
    if (fd == printer) continue;
    const int flags = fcntl(fd, F_GETFD);
    struct stat own {};
    if (flags < 0 || (flags & FD_CLOEXEC) == 0 || fstat(fd, &own) != 0) continue;
    if (S_ISFIFO(own.st_mode) && own.st_dev == st.st_dev && own.st_ino == st.st_ino) {
      raiseHostError(DEVICE_UNAVAILABLE, subject + ": is a pipe of the program's own");
    }
  }
}

// A printer on a terminal line (a serial port, a USB-serial adapter) has a line discipline
// that would turn every LF into CR LF. For the listing its output processing is off; its
// modes are given back as they were found at every end, a fatal signal's included. Speed,
// framing and flow control stay as the user set them (stty -F). A line that is the program's
// own terminal is left to the terminal, which holds it raw and gives back the modes it found
// at the start.
std::atomic<int> rawLineFd{-1};
termios rawLineFound{};

void restoreRawLine() {
  const int fd = rawLineFd.load();
  if (fd >= 0) retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &rawLineFound); });
}

void takeRawLine(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;  // not a terminal line
  if (!holdTty(fd)) return;
  rawLineFound = modes;
  modes.c_oflag &= ~OPOST;  // bytes go out as sent: no CR/LF translation, no fill
  // What the printer sends back is never echoed to it, nor read as lines or signals.
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  rawLineFd.store(fd);
  addFatalSignalHook(&restoreRawLine);
  if (retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &modes); }) != 0) {
    rawLineFd.store(-1);
    releaseTty(fd);
  }
}

void giveBackRawLine(int fd) {
  if (rawLineFd.load() != fd) return;
  restoreRawLine();
  rawLineFd.store(-1);
  releaseTty(fd);
}

// A path (a file, a character device, a FIFO: which one is known once it is open) or a
// command, written through one descriptor.
class HostPrinterPort : public PrinterPort {
 public:
  HostPrinterPort(PrinterTarget target, std::chrono::seconds timeout)
      : target_(std::move(target)), timeout_(timeout) {}
  ~HostPrinterPort() override {
    // Only reached without close() when the program is being torn down anyway.
    if (fd_ >= 0) {
      giveBackRawLine(fd_);
      ::close(fd_);
    }
  }

  void open(const std::optional<FileIdentity>& yearFile) override {
    // A spooler or FIFO reader that goes away, or the file-size limit, fails a write.
    ignoreWriteSignals();
    switch (target_.kind) {
      case PrinterTarget::Kind::Path:
        openPath(yearFile);
        break;
      case PrinterTarget::Kind::Command:
        startCommand();
        break;
      default:
        raiseHostError(DEVICE_UNAVAILABLE, "no printer");
    }
  }

  PortKind kind() const override { return kind_; }

  std::size_t writeSome(std::string_view bytes) override {
    PrinterWait wait(fd_, timeout_);
    for (;;) {
      // Nothing of this request was delivered when it was interrupted.
      const ssize_t n = retryInterrupted([&] { return ::write(fd_, bytes.data(), bytes.size()); },
                                         endOnHeldFatalSignal);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) raiseHostError(DEVICE_IO_ERROR, subject() + ": took no bytes");
      if (errno != EAGAIN || !waitsTimed_) writeFailure(Errno{errno});
      if (!wait.untilWritable()) timedOut();
    }
  }

  void writeOnFatalSignal(std::string_view bytes) noexcept override {
    if (fd_ < 0) return;
    const int savedErrno = errno;
    // A printer that takes nothing for a while must not keep the program from ending.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    writeAll(fd_, bytes.data(), bytes.size(), [this](int idleWaits) {
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, FATAL_SIGNAL_WAIT_MS);
      return idleWaits < FATAL_SIGNAL_WAITS;
    });
    errno = savedErrno;
  }

  void close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    giveBackRawLine(fd);
    // After EINTR the descriptor is gone on Linux: close is never retried.
    const int closeResult = ::close(fd);
    const int closeErrno = errno;
    if (child_ > 0) {
      // A command already sent SIGTERM gets a second more, then SIGKILL.
      const std::optional<int> waited =
          waitForChild(child_, commandEnded_ ? std::chrono::seconds(1) : timeout_);
      child_ = -1;
      if (!waited) {
        raiseHostError(DEVICE_TIMEOUT, subject() + ": did not end within " + secondsText() +
                                           " after the last byte");
      }
      const int status = *waited;
      // The spooler lost the listing: exited with a failure, or was killed.
      if (status < 0) raiseHostError(HostRequest::PRINTER_CLOSE, Errno{errno}, subject());
      if (WIFSIGNALED(status)) {
        raiseHostError(DEVICE_FAULT,
                       subject() + ": killed by signal " + std::to_string(WTERMSIG(status)));
      }
      if (WEXITSTATUS(status) != 0) {
        raiseHostError(DEVICE_FAULT,
                       subject() + ": exited with status " + std::to_string(WEXITSTATUS(status)));
      }
    }
    // A deferred write error (NFS, a full disk) is known only now.
    if (closeResult != 0 && closeErrno != EINTR) {
      raiseHostError(HostRequest::PRINTER_CLOSE, Errno{closeErrno}, subject());
    }
  }

 private:
  // The target in a cause: "printer /tmp/out", "printer |lp -d office".
  std::string subject() const {
    switch (target_.kind) {
      case PrinterTarget::Kind::Command:
        return "printer |" + target_.text;
      default:
        return "printer " + target_.text;
    }
  }

  void openPath(const std::optional<FileIdentity>& yearFile) {
    // Opened first and looked at afterwards, so that what is truncated is what was opened.
    // A FIFO's open waits for its reader.
    const int fd = retryInterrupted([&] {
      return ::open(target_.text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (fd < 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
    struct stat st {};
    try {
      if (fstat(fd, &st) != 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
      refuseYearFile(st, yearFile, subject());
      refuseOwnPipe(fd, st, subject());
      if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (S_ISCHR(st.st_mode)) {
      kind_ = PortKind::Device;
      takeRawLine(fd);
    }
    waitTimed(fd, st);
    fd_ = fd;
  }

  void startCommand() {
    if (target_.text.find_first_not_of(" \t") == std::string::npos) {
      raiseHostError(DEVICE_UNAVAILABLE, subject() + " names no command");
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawnattr_init(&attributes);
    // The command gets SIGPIPE and SIGXFSZ back as they should be for a shell pipeline.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string command = target_.text;
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, command.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (failed != 0) {
      ::close(ends[1]);
      raiseHostError(HostRequest::PRINTER_OPEN, Errno{failed}, subject());
    }
    child_ = pid;
    fd_ = ends[1];
    struct stat st {};
    if (fstat(fd_, &st) == 0) waitTimed(fd_, st);
  }

  // A printer that may block gets a descriptor that does not, so that a write waits in
  // PrinterWait, with the time-out, instead of inside the write. A regular file never
  // blocks; a parallel port keeps its driver's own waiting and status.
  void waitTimed(int fd, const struct stat& st) {
    if (timeout_.count() == 0) return;
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && isatty(fd) != 1) return;
    waitsTimed_ = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
  }

  // The time-out in words: "1 second", "60 seconds".
  std::string secondsText() const {
    const auto n = timeout_.count();
    return std::to_string(n) + (n == 1 ? " second" : " seconds");
  }

  // The printer took no byte for the whole time-out. A command that reads nothing is ended,
  // so that the wait for it at the close does not last for ever as well.
  [[noreturn]] void timedOut() {
    if (child_ > 0) commandEnded_ = kill(child_, SIGTERM) == 0;
    raiseHostError(DEVICE_TIMEOUT, subject() + ": took no byte for " + secondsText());
  }

  [[noreturn]] void writeFailure(Errno err) const {
    if (kind_ == PortKind::Device) {
      int status = 0;
      if (ioctl(fd_, LPGETSTATUS, &status) == 0) {
        std::string_view what;
        if (const auto condition = parallelStatusError(status, &what)) {
          raiseHostError(*condition, subject() + ": " + std::string(what));
        }
      }
    }
    raiseHostError(HostRequest::PRINTER_WRITE, err, subject());
  }

  PrinterTarget target_;
  std::chrono::seconds timeout_;
  bool waitsTimed_ = false;    // the descriptor does not block: writes wait in PrinterWait
  bool commandEnded_ = false;  // the command was sent SIGTERM at a time-out
  PortKind kind_ = PortKind::Stream;
  int fd_ = -1;
  pid_t child_ = -1;
};

// The default printer: the spooler's default destination when the scheduler can be reached,
// else the first parallel port when it exists, else none. Chosen at the first printed byte.
class DefaultPrinterPort : public PrinterPort {
 public:
  explicit DefaultPrinterPort(std::chrono::seconds timeout) : timeout_(timeout) {}
  void open(const std::optional<FileIdentity>& yearFile) override {
    std::string whyNot;
    std::unique_ptr<PrinterPort> port = openReachableSpooler(whyNot);
    if (port == nullptr) {
      struct stat st {};
      if (::stat(DEFAULT_DEVICE, &st) != 0) {
        raiseHostError(DEVICE_UNAVAILABLE,
                       "no printer: " + whyNot + ", and " + DEFAULT_DEVICE + " does not exist");
      }
      port = std::make_unique<HostPrinterPort>(
          PrinterTarget{PrinterTarget::Kind::Path, DEFAULT_DEVICE}, timeout_);
      port->open(yearFile);
    }
    chosen_ = std::move(port);
  }
  PortKind kind() const override { return chosen_ ? chosen_->kind() : PortKind::Stream; }
  std::size_t writeSome(std::string_view bytes) override { return chosen_->writeSome(bytes); }
  void writeOnFatalSignal(std::string_view bytes) noexcept override {
    if (chosen_) chosen_->writeOnFatalSignal(bytes);
  }
  void close() override {
    if (chosen_) chosen_->close();
  }

 private:
  std::chrono::seconds timeout_;
  std::unique_ptr<PrinterPort> chosen_;
};

}  // namespace

bool isYearFile(const struct stat& written, const std::optional<FileIdentity>& yearFile) {
  return yearFile && S_ISREG(written.st_mode) &&
         FileIdentity{written.st_dev, written.st_ino} == *yearFile;
}

PrinterTarget choosePrinterTarget(std::string_view lpt1) {
  using Kind = PrinterTarget::Kind;
  constexpr std::string_view PDF_PREFIX = "pdf:";
  constexpr std::string_view SPOOLER_PREFIX = "lp:";
  if (lpt1.empty()) return {Kind::Default, ""};
  if (lpt1.front() == '|') return {Kind::Command, std::string(lpt1.substr(1))};
  if (lpt1.starts_with(PDF_PREFIX)) return {Kind::Pdf, std::string(lpt1.substr(PDF_PREFIX.size()))};
  if (lpt1.starts_with(SPOOLER_PREFIX)) {
    return {Kind::Spooler, std::string(lpt1.substr(SPOOLER_PREFIX.size()))};
  }
  return {Kind::Path, std::string(lpt1)};
}

std::unique_ptr<PrinterPort> makePrinterPort(const PrinterTarget& target,
                                             std::chrono::seconds timeout) {
  switch (target.kind) {
    case PrinterTarget::Kind::Default:
      return std::make_unique<DefaultPrinterPort>(timeout);
    case PrinterTarget::Kind::Spooler:
      return makeSpoolerPort(target.text);
    case PrinterTarget::Kind::Pdf:
      return makePdfPrinterPort(target.text);
    default:
      return std::make_unique<HostPrinterPort>(target, timeout);
  }
}

std::unique_ptr<PrinterPort> makePrinterPortFromEnvironment() {
  const char* lpt1 = std::getenv("BOOKLIST_LPT1");
  const std::chrono::seconds timeout = printerTimeout(std::getenv("BOOKLIST_PRINTER_TIMEOUT"));
  return makePrinterPort(choosePrinterTarget(lpt1 == nullptr ? "" : lpt1), timeout);
}

}  // namespace booklist
