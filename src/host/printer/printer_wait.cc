// The printer's time-out.
#include "host/printer/printer_wait.h"
#include "host/calls/descriptor.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/calls/interrupted.h"
#include "host/process/fatal_signals.h"

namespace booklist {

namespace {

// Longer than any printer wait anyone means; keeps the arithmetic far from overflow.
constexpr std::chrono::seconds LONGEST_TIMEOUT{1'000'000'000};
// A device that says it is ready and then takes nothing (one whose driver cannot be
// polled) is asked again after this pause, so that the wait never spins.
constexpr int READY_BUT_FULL_PAUSE_MS = 10;

// Waits until `fd` is ready for `events` or `deadline` passes (none: for ever); false when
// it passed. A signal that does nothing does not end the wait.
bool awaitReady(int fd, short events,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  using namespace std::chrono;
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      const auto left = ceil<milliseconds>(*deadline - steady_clock::now());
      if (left.count() <= 0) return false;
      waitMs = static_cast<int>(std::min<milliseconds::rep>(left.count(), 60'000));
    }
    pollfd ready{fd, events, 0};
    const int n = poll(&ready, 1, waitMs);
    if (n > 0) return true;  // ready, or an error that the next request reports
    if (n < 0 && errno == EINTR) {
      endOnHeldFatalSignal();
      continue;
    }
    if (n < 0) return true;
  }
}

std::optional<std::chrono::steady_clock::time_point> deadlineAfter(std::chrono::seconds timeout) {
  if (timeout.count() == 0) return std::nullopt;
  return std::chrono::steady_clock::now() + timeout;
}

}  // namespace

std::chrono::seconds printerTimeout(const char* text) {
  if (text == nullptr) return DEFAULT_PRINTER_TIMEOUT;
  const std::string_view digits(text);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return DEFAULT_PRINTER_TIMEOUT;
  }
  long long seconds = 0;
  for (const char c : digits) {
    seconds = std::min<long long>(seconds * 10 + (c - '0'), LONGEST_TIMEOUT.count());
  }
  return std::chrono::seconds(seconds);
}

PrinterWait::PrinterWait(int fd, std::chrono::seconds timeout)
    : fd_(fd), deadline_(deadlineAfter(timeout)) {}

bool PrinterWait::untilWritable() {
  if (pollSaidReady_) {
    // Ready by poll, yet the write took nothing: pause instead of asking again at once.
    poll(nullptr, 0, READY_BUT_FULL_PAUSE_MS);
  }
  pollSaidReady_ = awaitReady(fd_, POLLOUT, deadline_);
  return pollSaidReady_;
}

bool waitForChild(pid_t pid, std::chrono::seconds timeout) {
  // A descriptor that becomes readable when the child ends; without one (an old kernel)
  // the wait has no time-out.
  const Descriptor ended(timeout.count() == 0 ? -1
                                              : static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (ended) return awaitReady(ended.get(), POLLIN, deadlineAfter(timeout));
  siginfo_t info{};
  retryInterrupted([&] { return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
  return true;
}

}  // namespace booklist
