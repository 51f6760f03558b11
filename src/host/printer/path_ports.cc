// The printers a path names: a regular file, a printer port or USB printer, a terminal line
// (a serial printer) and a FIFO. Which one is known once the path is open; the path is
// opened in one place, which guards it against the year file before anything is written.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <linux/lp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "host/calls/interrupted.h"
#include "host/printer/printer_targets.h"
#include "host/process/fatal_signals.h"
#include "host/terminal/tty_holds.h"

namespace booklist {

namespace {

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
      raiseHostFailure(HostRequest::PRINTER_OPEN, subject, "is a pipe of the program's own");
    }
  }
}

// A regular file (or anything else that takes bytes as a file does): created or truncated,
// it never makes a write wait.
class FilePort : public DescriptorPort {
 public:
  FilePort(Descriptor fd, std::string subject, std::chrono::seconds timeout)
      : DescriptorPort(std::move(subject), timeout, PortKind::Stream) {
    take(std::move(fd), Wait::DEVICE);
  }
};

// A FIFO (or a pipe the program was given by name): a reader that takes nothing for the
// time-out fails the write.
class FifoPort : public DescriptorPort {
 public:
  FifoPort(Descriptor fd, std::string subject, std::chrono::seconds timeout)
      : DescriptorPort(std::move(subject), timeout, PortKind::Stream) {
    take(std::move(fd), Wait::TIMED);
  }
};

// A character device that is not a terminal: a printer port or USB printer, whose driver
// does its own waiting and whose status says why a write failed (out of paper, off-line, a
// printer error), or any other device, such as /dev/null.
class CharacterDevicePort : public DescriptorPort {
 public:
  CharacterDevicePort(Descriptor fd, std::string subject, std::chrono::seconds timeout)
      : DescriptorPort(std::move(subject), timeout, PortKind::Device) {
    take(std::move(fd), Wait::DEVICE);
  }

 private:
  [[noreturn]] void writeFailed(Errno err) override {
    int status = 0;
    if (ioctl(fd(), LPGETSTATUS, &status) == 0) {
      std::string_view what;
      if (const auto condition = parallelStatusError(status, &what)) {
        raiseHostError(*condition, subject() + ": " + std::string(what));
      }
    }
    DescriptorPort::writeFailed(err);
  }
};

// The modes of the terminal line being printed on, as they were found, for a fatal signal's
// hook; one line at a time.
std::atomic<int> rawLineFd{-1};
termios rawLineFound{};

void restoreRawLine() {
  const int fd = rawLineFd.load();
  if (fd >= 0) retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &rawLineFound); });
}

// A printer on a terminal line (a serial port, a USB-serial adapter) has a line discipline
// that would turn every LF into CR LF. For the listing its output processing is off; its
// modes are given back as they were found at every end, a fatal signal's included. Speed,
// framing and flow control stay as the user set them (stty -F). A line that is the program's
// own terminal is left to the terminal, which holds it raw and gives back the modes it found
// at the start.
class TerminalLinePort : public DescriptorPort {
 public:
  TerminalLinePort(Descriptor fd, std::string subject, std::chrono::seconds timeout)
      : DescriptorPort(std::move(subject), timeout, PortKind::Device) {
    takeRawLine(fd.get());
    take(std::move(fd), Wait::TIMED);
  }
  ~TerminalLinePort() override {
    if (fd() >= 0) giveBackRawLine(fd());
  }

 private:
  static void takeRawLine(int fd) {
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0 || !holdTty(fd)) return;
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

  static void giveBackRawLine(int fd) {
    if (rawLineFd.load() != fd) return;
    restoreRawLine();
    rawLineFd.store(-1);
    releaseTty(fd);
  }

  void releasing(int fd) override { giveBackRawLine(fd); }
};

// The descriptor of `path` opened for the listing and looked at: guarded, and a regular file
// truncated. Opened first and looked at afterwards, so that what is truncated is what was
// opened. A FIFO's open waits for its reader.
Descriptor openGuarded(const std::string& path, const std::optional<FileIdentity>& yearFile,
                       const std::string& subject, struct stat& st) {
  Descriptor fd(retryInterrupted(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666); }));
  if (!fd) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  if (fstat(fd.get(), &st) != 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  refuseYearFile(st, yearFile, subject);
  refuseOwnPipe(fd.get(), st, subject);
  if (S_ISREG(st.st_mode) && ftruncate(fd.get(), 0) != 0) {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  }
  return fd;
}

}  // namespace

bool isYearFile(const struct stat& written, const std::optional<FileIdentity>& yearFile) {
  return yearFile && S_ISREG(written.st_mode) &&
         FileIdentity{written.st_dev, written.st_ino} == *yearFile;
}

void refuseYearFile(const struct stat& written, const std::optional<FileIdentity>& yearFile,
                    const std::string& subject) {
  if (isYearFile(written, yearFile)) {
    raiseHostFailure(HostRequest::PRINTER_OPEN, subject, "is the year file being listed");
  }
}

std::unique_ptr<PrinterPort> openPathPort(const std::string& path,
                                          const std::optional<FileIdentity>& yearFile,
                                          std::chrono::seconds timeout) {
  // A FIFO reader that goes away, or the file-size limit, fails a write.
  ignoreWriteSignals();
  std::string subject = "printer " + path;
  struct stat st {};
  Descriptor fd = openGuarded(path, yearFile, subject, st);
  if (S_ISCHR(st.st_mode) && isatty(fd.get()) == 1) {
    return std::make_unique<TerminalLinePort>(std::move(fd), std::move(subject), timeout);
  }
  if (S_ISCHR(st.st_mode)) {
    return std::make_unique<CharacterDevicePort>(std::move(fd), std::move(subject), timeout);
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return std::make_unique<FifoPort>(std::move(fd), std::move(subject), timeout);
  }
  return std::make_unique<FilePort>(std::move(fd), std::move(subject), timeout);
}

}  // namespace booklist
