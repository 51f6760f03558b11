// The process's environment, standard output and error, and pauses.
#include "host/process/process_host.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "host/calls/write_all.h"

namespace booklist {

namespace {

class HostProcess final : public ProcessHost {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  }
  // A stream that takes no more (closed, a pipe nobody reads) is left behind: what the
  // program writes there never ends a run.
  void writeOutput(std::string_view text) override {
    writeAll(STDOUT_FILENO, text.data(), text.size());
  }
  void writeError(std::string_view text) override {
    writeAll(STDERR_FILENO, text.data(), text.size());
  }
  void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }
};

}  // namespace

std::unique_ptr<ProcessHost> makeProcessHost() {
  return std::make_unique<HostProcess>();
}

}  // namespace booklist
