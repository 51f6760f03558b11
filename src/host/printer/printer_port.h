// The printer behind one small interface: a file, a printer port or USB printer, a serial
// line, a FIFO, a command, the spooler, a PDF document or the default printer, one class each.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/file_system.h"
#include "host/printer/printer_wait.h"
#include "host/process/process_host.h"

namespace booklist {

// How many bytes one write request may carry.
enum class PortKind {
  Device,  // a character device: one layout operation's bytes at most
  Stream,  // a regular file or a pipe: may gather bytes up to the end of a step
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Opens the port (starts the spooler command); raises 68 when it cannot, and when what
  // it would write into is `yearFile`, before anything is written or truncated.
  virtual void open(const std::optional<FileIdentity>& yearFile) = 0;
  // Valid once open.
  virtual PortKind kind() const = 0;
  // One write request: delivers a leading part of `bytes`, at least one byte, and returns
  // how many; or raises the error of the first byte it could not deliver.
  virtual std::size_t writeSome(std::string_view bytes) = 0;
  // Sends what it can and raises nothing; async-signal-safe, for a fatal signal's handler.
  virtual void writeOnFatalSignal(std::string_view bytes) noexcept = 0;
  // The end of a step of the listing, its bytes delivered: a port that works behind the
  // writes raises here what it has found by now that the step must report.
  virtual void endOfStep() {}
  // Releases the port; waits for a spooler command and raises 25 when it failed.
  // Does nothing when the port was never opened or is closed already.
  virtual void close() = 0;
  // What the port has to tell once the run is over (the job the spooler gave the listing,
  // how its pages went), one line each, for standard error after the terminal is given back.
  virtual std::vector<std::string> notes() const { return {}; }
};

// What BOOKLIST_LPT1 (or its absence) names.
struct PrinterTarget {
  // Default: BOOKLIST_LPT1 unset or empty; the spooler's default destination, else /dev/lp0,
  // is looked for when the port opens. Spooler: lp:DESTINATION.
  enum class Kind { Default, Path, Command, Pdf, Spooler };
  Kind kind = Kind::Default;
  std::string text;  // the path, the command, what follows "pdf:" or "lp:"
};

// What `lpt1` (BOOKLIST_LPT1) names; empty: Default.
PrinterTarget choosePrinterTarget(std::string_view lpt1);

// What the printer is told by the process's environment.
struct PrinterSettings {
  PrinterTarget target;  // BOOKLIST_LPT1's
  // A printer that takes no byte for this long (0: no limit) fails the write with 24
  // (BOOKLIST_PRINTER_TIMEOUT).
  std::chrono::seconds timeout = DEFAULT_PRINTER_TIMEOUT;
  // The locale whose paper a drawn document is on (LC_ALL, else LC_PAPER, else LANG);
  // empty: none is set.
  std::string paperLocale;
  // The user has a font configuration of their own (FONTCONFIG_FILE or FONTCONFIG_PATH),
  // which then chooses the face of a drawn document.
  bool ownFontConfiguration = false;
  // What a |COMMAND is started with, NAME=VALUE each: the program's own environment.
  std::vector<std::string> commandEnvironment;
};

// The settings the process's environment gives.
PrinterSettings printerSettings(const ProcessHost& process);

// The port of each kind of target, one class each, the one place where it is chosen.
std::unique_ptr<PrinterPort> makePrinterPort(const PrinterSettings& settings);

}  // namespace booklist
