// The real printer port: a path opened for writing, or a command fed through a pipe.
#include "host/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "errors/run_error.h"
#include "host/fatal_signals.h"
#include "host/file_system.h"

extern char** environ;

namespace booklist {

namespace {

constexpr const char* SPOOLER_COMMAND = "lp -s";
// How long a fatal signal waits for a printer that takes no bytes: 10 waits of 100 ms.
constexpr int FATAL_SIGNAL_WAITS = 10;
constexpr int FATAL_SIGNAL_WAIT_MS = 100;

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool onSearchPath(std::string_view searchPath, std::string_view program) {
  if (searchPath.empty()) return false;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    // An empty entry is the working directory.
    std::string path(dir.empty() ? std::string_view(".") : dir);
    path += '/';
    path += program;
    if (isExecutableFile(path)) return true;
    start = end + 1;
  }
  return false;
}

class HostPrinterPort : public PrinterPort {
 public:
  explicit HostPrinterPort(PrinterTarget target) : target_(std::move(target)) {}
  ~HostPrinterPort() override {
    // Only reached without close() when the program is being torn down anyway.
    if (fd_ >= 0) ::close(fd_);
  }

  void open() override {
    // A spooler or FIFO reader that goes away gives EPIPE, never a fatal signal.
    signal(SIGPIPE, SIG_IGN);
    switch (target_.kind) {
      case PrinterTarget::Kind::Path:
        openPath();
        break;
      case PrinterTarget::Kind::Command:
        startCommand();
        break;
      case PrinterTarget::Kind::Pdf:  // a port of its own: makePdfPrinterPort
      case PrinterTarget::Kind::None:
        raiseRunError(DEVICE_UNAVAILABLE);
    }
  }

  PortKind kind() const override { return kind_; }

  std::size_t writeSome(std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) raiseRunError(DEVICE_IO_ERROR);
      if (errno == EINTR) {
        endOnHeldFatalSignal();  // nothing of this request was delivered
        continue;
      }
      raiseRunError(writeFailure(errno));
    }
  }

  void writeOnFatalSignal(std::string_view bytes) noexcept override {
    const int savedErrno = errno;
    // A printer that takes nothing for a while must not keep the program from ending.
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int idleWaits = 0;
    while (fd_ >= 0 && !bytes.empty() && idleWaits < FATAL_SIGNAL_WAITS) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        idleWaits = 0;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, FATAL_SIGNAL_WAIT_MS);
        ++idleWaits;
      } else {
        break;
      }
    }
    errno = savedErrno;
  }

  void close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    const int closeResult = ::close(fd);
    const int closeErrno = errno;
    if (child_ > 0) {
      int status = 0;
      pid_t waited;
      do {
        waited = waitpid(child_, &status, 0);
      } while (waited < 0 && errno == EINTR);
      child_ = -1;
      // The spooler lost the listing: exited with a failure, or was killed.
      if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        raiseRunError(DEVICE_FAULT);
      }
    }
    // A deferred write error (NFS, a full disk) is known only now.
    if (closeResult != 0 && closeErrno != EINTR) raiseRunError(printerWriteError(closeErrno));
  }

 private:
  void openPath() {
    // Opened first and looked at afterwards, so that what is truncated is what was opened.
    const int fd = ::open(target_.text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) raiseRunError(DEVICE_UNAVAILABLE);
    struct stat st {};
    // A printer path that names the year file (or a link to it) would write the listing
    // over the checkbook.
    if (fstat(fd, &st) != 0 || isOpenYearFile(fd)) {
      ::close(fd);
      raiseRunError(DEVICE_UNAVAILABLE);
    }
    if (S_ISCHR(st.st_mode)) {
      kind_ = PortKind::Device;
    } else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      ::close(fd);
      raiseRunError(DEVICE_UNAVAILABLE);
    }
    fd_ = fd;
  }

  void startCommand() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) raiseRunError(DEVICE_UNAVAILABLE);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawnattr_init(&attributes);
    // The command gets SIGPIPE back as it should be for a shell pipeline.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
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
      raiseRunError(DEVICE_UNAVAILABLE);
    }
    child_ = pid;
    fd_ = ends[1];
  }

  int writeFailure(int err) const {
    if (kind_ == PortKind::Device) {
      int status = 0;
      if (ioctl(fd_, LPGETSTATUS, &status) == 0) {
        if (const int condition = parallelStatusError(status)) return condition;
      }
    }
    return printerWriteError(err);
  }

  PrinterTarget target_;
  PortKind kind_ = PortKind::Stream;
  int fd_ = -1;
  pid_t child_ = -1;
};

}  // namespace

PrinterTarget choosePrinterTarget(std::string_view lpt1, std::string_view searchPath,
                                  std::string_view defaultDevice) {
  using Kind = PrinterTarget::Kind;
  constexpr std::string_view PDF_PREFIX = "pdf:";
  if (!lpt1.empty()) {
    if (lpt1.front() == '|') return {Kind::Command, std::string(lpt1.substr(1))};
    if (lpt1.starts_with(PDF_PREFIX)) {
      return {Kind::Pdf, std::string(lpt1.substr(PDF_PREFIX.size()))};
    }
    return {Kind::Path, std::string(lpt1)};
  }
  if (onSearchPath(searchPath, "lp")) return {Kind::Command, SPOOLER_COMMAND};
  struct stat st {};
  const std::string device(defaultDevice);
  if (stat(device.c_str(), &st) == 0) return {Kind::Path, device};
  return {Kind::None, ""};
}

std::unique_ptr<PrinterPort> makePrinterPort(const PrinterTarget& target) {
  switch (target.kind) {
    case PrinterTarget::Kind::Pdf:
      return makePdfPrinterPort(target.text);
    case PrinterTarget::Kind::None:
    case PrinterTarget::Kind::Path:
    case PrinterTarget::Kind::Command:
      break;
  }
  return std::make_unique<HostPrinterPort>(target);
}

std::unique_ptr<PrinterPort> makePrinterPortFromEnvironment() {
  const char* lpt1 = std::getenv("BOOKLIST_LPT1");
  const char* searchPath = std::getenv("PATH");
  return makePrinterPort(
      choosePrinterTarget(lpt1 ? lpt1 : "", searchPath ? searchPath : "", "/dev/lp0"));
}

int printerWriteError(int errnoValue) {
  switch (errnoValue) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
      return DEVICE_TIMEOUT;
    case EPIPE:
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DEVICE_FAULT;
    default:
      return DEVICE_IO_ERROR;
  }
}

int parallelStatusError(int status) {
  if (status & LP_POUTPA) return OUT_OF_PAPER;
  if (!(status & LP_PSELECD)) return DEVICE_TIMEOUT;  // off-line: not ready
  if (!(status & LP_PERRORP)) return DEVICE_FAULT;    // the error line is active low
  return 0;
}

}  // namespace booklist
