// The printer's time-out: a printer that takes no byte for a while is a device time-out
// rather than a wait for ever (a command that never reads, a line held by flow control).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace booklist {

inline constexpr std::chrono::seconds DEFAULT_PRINTER_TIMEOUT{60};

// BOOKLIST_PRINTER_TIMEOUT's value: whole seconds, 0 for no time-out. Null, empty or not a
// whole number of seconds: the default.
std::chrono::seconds printerTimeout(const char* text);

// The wait of one write request to a printer whose descriptor does not block: after a write
// found the printer full, untilWritable waits for it to take bytes again. The time-out runs
// from the request's start, so it starts again with every request (each delivers at least
// one byte). A time-out of 0 waits for ever.
class PrinterWait {
 public:
  PrinterWait(int fd, std::chrono::seconds timeout);
  // Waits until the printer may take bytes; false once the time-out has passed. A fatal
  // signal noted meanwhile ends the program here, as it would end a write.
  bool untilWritable();

 private:
  int fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool pollSaidReady_ = false;
};

// Waits for the child process `pid` (a printer command) to end, for at most `timeout`
// (0: for ever); whether it ended in time. It is not reaped, so that its wait status can
// still be had; one that does not end is left running.
bool waitForChild(pid_t pid, std::chrono::seconds timeout);

}  // namespace booklist
