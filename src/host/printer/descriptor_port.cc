// The printer written through one descriptor: the write request with its time-out, the write
// of a fatal signal and the close, shared by every target that has a descriptor.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/calls/interrupted.h"
#include "host/calls/write_all.h"
#include "host/printer/printer_targets.h"
#include "host/printer/printer_wait.h"
#include "host/process/fatal_signals.h"

namespace booklist {

namespace {

// How long a fatal signal waits for a printer that takes no bytes: 10 waits of 100 ms.
constexpr int FATAL_SIGNAL_WAITS = 10;
constexpr int FATAL_SIGNAL_WAIT_MS = 100;

}  // namespace

DescriptorPort::DescriptorPort(std::string subject, std::chrono::seconds timeout, PortKind kind)
    : subject_(std::move(subject)), timeout_(timeout), kind_(kind) {}

// Only reached without close() when the program is being torn down anyway: the descriptor
// closes by itself.
DescriptorPort::~DescriptorPort() = default;

// A printer that may block gets a descriptor that does not, so that a write waits in
// PrinterWait, with the time-out, instead of inside the write.
void DescriptorPort::take(Descriptor fd, Wait wait) {
  fd_ = std::move(fd);
  if (wait != Wait::TIMED || timeout_.count() == 0) return;
  waitsTimed_ = fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK) == 0;
}

std::size_t DescriptorPort::writeSome(std::string_view bytes) {
  PrinterWait wait(fd_.get(), timeout_);
  for (;;) {
    // Nothing of this request was delivered when it was interrupted.
    const ssize_t n = retryInterrupted(
        [&] { return ::write(fd_.get(), bytes.data(), bytes.size()); }, endOnHeldFatalSignal);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) raiseHostError(DEVICE_IO_ERROR, subject_ + ": took no bytes");
    if (errno != EAGAIN || !waitsTimed_) writeFailed(Errno{errno});
    if (!wait.untilWritable()) timedOut();
  }
}

void DescriptorPort::writeOnFatalSignal(std::string_view bytes) noexcept {
  const int fd = fd_.get();
  if (fd < 0) return;
  const int savedErrno = errno;
  // A printer that takes nothing for a while must not keep the program from ending.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  writeAll(fd, bytes.data(), bytes.size(), [fd](int idleWaits) {
    pollfd ready{fd, POLLOUT, 0};
    poll(&ready, 1, FATAL_SIGNAL_WAIT_MS);
    return idleWaits < FATAL_SIGNAL_WAITS;
  });
  errno = savedErrno;
}

void DescriptorPort::close() {
  if (!fd_) return;
  Descriptor fd = std::move(fd_);
  releasing(fd.get());
  const Errno closeFailure = fd.close();
  ended();
  if (closeFailure.value != 0) raiseHostError(HostRequest::PRINTER_CLOSE, closeFailure, subject_);
}

std::string DescriptorPort::secondsText() const {
  const auto n = timeout_.count();
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

void DescriptorPort::writeFailed(Errno err) {
  raiseHostError(HostRequest::PRINTER_WRITE, err, subject_);
}

void DescriptorPort::timedOut() {
  raiseHostError(DEVICE_TIMEOUT, subject_ + ": took no byte for " + secondsText());
}

}  // namespace booklist
