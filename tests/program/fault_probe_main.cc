// booklist wired as its entry wires it, with a printer that fails as BOOKLIST_FAULT says at
// the first printed byte: the ends no code of the program foresees, for the tests of its last
// line of defence. abort: std::abort; throw: an exception that nothing catches; segv: a
// read of an unmapped address; stack: a stack overflow; oom: allocations until none is left
// (only under an address-space limit, ulimit -v); oom-close: the same when the printer is
// closed at the normal end.
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/printer/printer_port.h"
#include "host/process/fatal_signals.h"
#include "host/process/process_host.h"
#include "host/terminal/terminal.h"
#include "program/start_up.h"

namespace booklist {
namespace {

// Calls itself `depth` times, deeper than any stack; each frame keeps its bytes, so that no
// call becomes a jump.
int overflow(volatile char* previous, unsigned long depth) {
  volatile char frame[1024];
  frame[0] = previous == nullptr ? 0 : previous[0];
  if (depth == 0) return frame[0];
  return overflow(frame, depth - 1) + frame[0];
}

void injectFault(const std::string& fault) {
  if (fault == "abort") std::abort();
  if (fault == "throw") throw std::runtime_error("injected fault");
  if (fault == "segv") {
    // An address nothing is mapped at, which the compiler cannot see.
    const auto address = static_cast<std::uintptr_t>(std::strtoul("8", nullptr, 10));
    [[maybe_unused]] const int value = *reinterpret_cast<volatile int*>(address);
  }
  if (fault == "stack") overflow(nullptr, std::strtoul("100000000", nullptr, 10));
  if (fault == "oom") {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // Address space taken a mebibyte at a time, never touched, until the limit refuses it.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (;;)
      blocks.emplace_back(new char[1 << 20]);
  }
}

class FaultyPrinter final : public PrinterPort {
 public:
  FaultyPrinter(std::unique_ptr<PrinterPort> port, std::string fault)
      : port_(std::move(port)), fault_(std::move(fault)) {}
  void open(const std::optional<FileIdentity>& yearFile) override {
    injectFault(fault_);
    port_->open(yearFile);
  }
  PortKind kind() const override { return port_->kind(); }
  std::size_t writeSome(std::string_view bytes) override { return port_->writeSome(bytes); }
  void writeOnFatalSignal(std::string_view bytes) noexcept override {
    port_->writeOnFatalSignal(bytes);
  }
  void close() override {
    if (fault_ == "oom-close") injectFault("oom");
    port_->close();
  }

 private:
  std::unique_ptr<PrinterPort> port_;
  std::string fault_;
};

}  // namespace
}  // namespace booklist

int main() {
  using namespace booklist;
  const auto process = makeProcessHost();
  openClosedStandardStreams();
  installLastDefences();
  const auto terminal = openTerminal(terminalSettings(*process));
  const auto files = makeHostFileSystem(*process);
  FaultyPrinter printer(makePrinterPort(printerSettings(*process)),
                        process->variable("BOOKLIST_FAULT").value_or(""));
  return runProgram({*process, *terminal, *files, printer}).value;
}
