// The printer's targets behind PrinterPort, one class each, and what they share: the guard
// against the year file and the writing through one descriptor.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/files/file_system.h"
#include "host/printer/printer_port.h"

struct stat;

namespace booklist {

// What a printer would write into is the year file being listed.
bool isYearFile(const struct stat& written, const std::optional<FileIdentity>& yearFile);

// The guard every target that writes a path passes, before anything is written or
// truncated: `written` is what it would write into; raises 68 when that is the year file.
void refuseYearFile(const struct stat& written, const std::optional<FileIdentity>& yearFile,
                    const std::string& subject);

// A printer written through one descriptor: a file, a device, a FIFO, a command's pipe. The
// write with its time-out, the write of a fatal signal and the close are the same for all;
// a target adds what it has of its own through the hooks below.
class DescriptorPort : public PrinterPort {
 public:
  // How a write that finds the printer full waits.
  enum class Wait {
    DEVICE,  // inside the write, as the descriptor or its driver does (a file, a printer port)
    TIMED,   // in PrinterWait, for at most the time-out (a pipe, a FIFO, a terminal line)
  };
  ~DescriptorPort() override;
  DescriptorPort(const DescriptorPort&) = delete;
  DescriptorPort& operator=(const DescriptorPort&) = delete;

  // A port made from a path is open when it is made.
  void open(const std::optional<FileIdentity>&) override {}
  PortKind kind() const override { return kind_; }
  std::size_t writeSome(std::string_view bytes) override;
  void writeOnFatalSignal(std::string_view bytes) noexcept override;
  // Closes the descriptor, then ended(); a deferred write error (NFS, a full disk), known
  // only at the close, is raised last.
  void close() override;

 protected:
  DescriptorPort(std::string subject, std::chrono::seconds timeout, PortKind kind);
  // The port writes `fd` from now on, and owns it.
  void take(Descriptor fd, Wait wait);
  int fd() const { return fd_.get(); }
  const std::string& subject() const { return subject_; }
  std::chrono::seconds timeout() const { return timeout_; }
  // The time-out in words: "1 second", "60 seconds".
  std::string secondsText() const;

  // A write failed with `err`; raises its error.
  [[noreturn]] virtual void writeFailed(Errno err);
  // The printer took no byte for the whole time-out; raises 24.
  [[noreturn]] virtual void timedOut();
  // Just before the descriptor is closed.
  virtual void releasing(int /*fd*/) {}
  // Once the descriptor is closed: raises what the target's end shows.
  virtual void ended() {}

 private:
  std::string subject_;
  std::chrono::seconds timeout_;
  PortKind kind_;
  bool waitsTimed_ = false;  // the descriptor does not block: writes wait in PrinterWait
  Descriptor fd_;
};

// The port of a path, opened now: a regular file (created or truncated), a printer port or
// USB printer, a terminal line or a FIFO, whichever the opened path is. Raises 68 when it
// cannot be opened, or is the year file or a pipe of the program's own.
std::unique_ptr<PrinterPort> openPathPort(const std::string& path,
                                          const std::optional<FileIdentity>& yearFile,
                                          std::chrono::seconds timeout);

// The port of |COMMAND: the command started through /bin/sh at the open, fed through a pipe.
// It is started with the settings' command environment.
std::unique_ptr<PrinterPort> makeCommandPort(std::string command, const PrinterSettings& settings);

}  // namespace booklist
