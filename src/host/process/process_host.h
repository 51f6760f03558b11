// What the program takes from its process besides the terminal, the drives and the printer:
// the environment, the standard streams written outside the console, and pauses. The
// environment comes in here alone: the entry hands each part the values it needs.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace booklist {

class ProcessHost {
 public:
  virtual ~ProcessHost() = default;
  // The value of the environment variable `name`; nothing when it is unset or empty.
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
  // The whole environment, NAME=VALUE each, as a command the program starts gets it.
  virtual std::vector<std::string> environment() const = 0;
  // Written at once and whole, as far as the stream takes it.
  virtual void writeOutput(std::string_view text) = 0;
  virtual void writeError(std::string_view text) = 0;
  virtual void pause(std::chrono::milliseconds length) = 0;
};

// The process this program runs in; its environment is read once, here.
std::unique_ptr<ProcessHost> makeProcessHost();

}  // namespace booklist
