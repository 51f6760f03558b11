// The process's environment, standard output and error, and pauses.
#include "host/process/process_host.h"

#include <unistd.h>

#include <thread>

#include "host/calls/write_all.h"

namespace booklist {

namespace {

class HostProcess final : public ProcessHost {
 public:
  HostProcess() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      environment_.emplace_back(*entry);
  }
  // The first entry of `name`, as getenv finds it.
  std::optional<std::string> variable(std::string_view name) const override {
    for (const std::string& entry : environment_) {
      if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name)) {
        if (entry.size() == name.size() + 1) return std::nullopt;
        return entry.substr(name.size() + 1);
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> environment() const override { return environment_; }
  // A stream that takes no more (closed, a pipe nobody reads) is left behind: what the
  // program writes there never ends a run.
  void writeOutput(std::string_view text) override {
    writeAll(STDOUT_FILENO, text.data(), text.size());
  }
  void writeError(std::string_view text) override {
    writeAll(STDERR_FILENO, text.data(), text.size());
  }
  void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }

 private:
  std::vector<std::string> environment_;  // NAME=VALUE, as the process was started with
};

}  // namespace

std::unique_ptr<ProcessHost> makeProcessHost() {
  return std::make_unique<HostProcess>();
}

}  // namespace booklist
