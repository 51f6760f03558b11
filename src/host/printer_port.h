// The host's first parallel printer: a device, a FIFO, a file or a spooler command,
// behind one small interface, chosen from the environment.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace booklist {

// How many bytes one write request may carry.
enum class PortKind {
  Device,  // a character device: one layout operation's bytes at most
  Stream,  // a regular file or a pipe: may gather bytes up to the end of a step
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Opens the port (starts the spooler command); raises 68 when it cannot.
  virtual void open() = 0;
  // Valid once open.
  virtual PortKind kind() const = 0;
  // One write request: delivers a leading part of `bytes`, at least one byte, and returns
  // how many; or raises the error of the first byte it could not deliver.
  virtual std::size_t writeSome(std::string_view bytes) = 0;
  // Sends what it can and raises nothing; async-signal-safe, for a fatal signal's handler.
  virtual void writeOnFatalSignal(std::string_view bytes) noexcept = 0;
  // Releases the port; waits for a spooler command and raises 25 when it failed.
  // Does nothing when the port was never opened or is closed already.
  virtual void close() = 0;
};

// What BOOKLIST_LPT1 (or its absence) names.
struct PrinterTarget {
  enum class Kind { None, Path, Command, Pdf };
  Kind kind = Kind::None;
  std::string text;  // the path, the command, or what follows "pdf:"
};

// `lpt1` is BOOKLIST_LPT1; when empty, `lp -s` if lp is on `searchPath` (PATH), else
// `defaultDevice` if it exists, else no printer.
PrinterTarget choosePrinterTarget(std::string_view lpt1, std::string_view searchPath,
                                  std::string_view defaultDevice);

std::unique_ptr<PrinterPort> makePrinterPort(const PrinterTarget& target);

// A PDF of the listing at `path`, drawn from the printer's bytes on the locale's paper.
std::unique_ptr<PrinterPort> makePdfPrinterPort(std::string path);

// The port the environment names (BOOKLIST_LPT1, PATH, /dev/lp0).
std::unique_ptr<PrinterPort> makePrinterPortFromEnvironment();

// The error number of a failed write: errno on any port, or a parallel port's status
// byte (LPGETSTATUS). The status gives 0 when it shows no condition.
int printerWriteError(int errnoValue);
int parallelStatusError(int status);

}  // namespace booklist
