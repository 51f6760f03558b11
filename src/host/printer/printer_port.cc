// The printer BOOKLIST_LPT1 names: its target read from the text, and the one port of that
// target made in one place.
#include "host/printer/printer_port.h"

#include <sys/stat.h>

#include "host/calls/host_error.h"
#include "host/printer/pdf_printer_port.h"
#include "host/printer/printer_targets.h"
#include "host/printer/printer_wait.h"
#include "host/printer/spooler_port.h"

namespace booklist {

namespace {

constexpr const char* DEFAULT_DEVICE = "/dev/lp0";

// A port whose kind is known only once its target is open: it hands every request to the
// port it opened.
class PortChosenAtOpen : public PrinterPort {
 public:
  PortKind kind() const override { return chosen_ ? chosen_->kind() : PortKind::Stream; }
  std::size_t writeSome(std::string_view bytes) override { return chosen_->writeSome(bytes); }
  void writeOnFatalSignal(std::string_view bytes) noexcept override {
    if (chosen_) chosen_->writeOnFatalSignal(bytes);
  }
  void close() override {
    if (chosen_) chosen_->close();
  }
  std::vector<std::string> notes() const override {
    return chosen_ ? chosen_->notes() : std::vector<std::string>{};
  }

 protected:
  std::unique_ptr<PrinterPort> chosen_;
};

// A path: a file, a device, a terminal line or a FIFO, whichever it is once open.
class PathPort : public PortChosenAtOpen {
 public:
  PathPort(std::string path, std::chrono::seconds timeout)
      : path_(std::move(path)), timeout_(timeout) {}
  void open(const std::optional<FileIdentity>& yearFile) override {
    chosen_ = openPathPort(path_, yearFile, timeout_);
  }

 private:
  std::string path_;
  std::chrono::seconds timeout_;
};

// The default printer: the spooler's default destination when the scheduler can be reached,
// else the first parallel port when it exists, else none. Chosen at the first printed byte.
class DefaultPort : public PortChosenAtOpen {
 public:
  explicit DefaultPort(PrinterSettings settings) : settings_(std::move(settings)) {}
  void open(const std::optional<FileIdentity>& yearFile) override {
    std::string whyNot;
    chosen_ = openReachableSpooler(whyNot, settings_);
    if (chosen_ != nullptr) return;
    struct stat st {};
    if (::stat(DEFAULT_DEVICE, &st) != 0) {
      raiseHostError(DEVICE_UNAVAILABLE,
                     "no printer: " + whyNot + ", and " + DEFAULT_DEVICE + " does not exist");
    }
    chosen_ = openPathPort(DEFAULT_DEVICE, yearFile, settings_.timeout);
  }

 private:
  PrinterSettings settings_;
};

}  // namespace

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

std::unique_ptr<PrinterPort> makePrinterPort(const PrinterSettings& settings) {
  const PrinterTarget& target = settings.target;
  const std::chrono::seconds timeout = settings.timeout;
  switch (target.kind) {
    case PrinterTarget::Kind::Default:
      return std::make_unique<DefaultPort>(settings);
    case PrinterTarget::Kind::Path:
      return std::make_unique<PathPort>(target.text, timeout);
    case PrinterTarget::Kind::Command:
      return makeCommandPort(target.text, settings);
    case PrinterTarget::Kind::Spooler:
      return makeSpoolerPort(target.text, settings);
    case PrinterTarget::Kind::Pdf:
      return makePdfPrinterPort(target.text, settings);
  }
  return std::make_unique<DefaultPort>(settings);  // not reached: every kind is above
}

PrinterSettings printerSettings(const ProcessHost& process) {
  PrinterSettings settings;
  settings.target = choosePrinterTarget(process.variable("BOOKLIST_LPT1").value_or(""));
  const std::optional<std::string> timeout = process.variable("BOOKLIST_PRINTER_TIMEOUT");
  settings.timeout = printerTimeout(timeout ? timeout->c_str() : nullptr);
  for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
    if (std::optional<std::string> value = process.variable(variable)) {
      settings.paperLocale = std::move(*value);
      break;
    }
  }
  settings.ownFontConfiguration = process.variable("FONTCONFIG_FILE").has_value() ||
                                  process.variable("FONTCONFIG_PATH").has_value();
  settings.commandEnvironment = process.environment();
  return settings;
}

}  // namespace booklist
