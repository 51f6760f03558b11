// A fatal signal that strikes while a write request is in flight: the bytes the request
// delivered reach the printer once, and the rest of the gathered bytes follow them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/process/fatal_signals.h"
#include "printout/printer_fixture.h"
#include "support/process.h"

namespace booklist {
namespace {

// Writes to a file; the first request takes `taken` bytes and meets SIGTERM before it
// returns, as when the signal arrives just after the system took the bytes.
class SignalledPort : public PrinterPort {
 public:
  SignalledPort(int fd, std::size_t taken) : fd_(fd), taken_(taken) {}
  void open(const std::optional<FileIdentity>&) override {}
  PortKind kind() const override { return PortKind::Stream; }
  std::size_t writeSome(std::string_view bytes) override {
    const std::size_t n = std::min(bytes.size(), taken_);
    put(bytes.substr(0, n));
    if (!signalled_) {
      signalled_ = true;
      raise(SIGTERM);
    }
    return n;
  }
  void writeOnFatalSignal(std::string_view bytes) noexcept override { put(bytes); }
  void close() override {}

 private:
  void put(std::string_view bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(3);
  }
  int fd_;
  std::size_t taken_;
  bool signalled_ = false;
};

std::string headingBytes() {
  testkit::Printer printer;
  printPageHeading(printer.channel, "1987", 1, 1);
  printColumnHeading(printer.channel);
  return printer.bytes();
}

TEST(PrinterDeviceSignal, BytesOfTheInterruptedRequestAreNotSentAgain) {
  const std::string heading = headingBytes();
  for (const std::size_t taken : {std::size_t{1}, std::size_t{40}, heading.size() - 1}) {
    testkit::TempDir dir;
    const std::string file = dir.file("LISTING.PRN");
    const pid_t pid = fork();
    if (pid == 0) {
      installFatalSignalHandlers();
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      SignalledPort port(fd, taken);
      PrinterDevice device(port);
      PrintChannel channel(device);
      printPageHeading(channel, "1987", 1, 1);
      printColumnHeading(channel);
      device.deliver();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << taken;
    EXPECT_EQ(testkit::readFile(file), heading) << taken;
  }
}

}  // namespace
}  // namespace booklist
