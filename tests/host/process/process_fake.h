// A process for unit tests: an environment given as a map, the standard streams recorded,
// the pauses counted and not made.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process/process_host.h"

namespace booklist::testkit {

struct FakeProcess final : ProcessHost {
  std::map<std::string, std::string, std::less<>> variables;  // an empty value is unset
  std::string output;
  std::string errors;
  int pauses = 0;

  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables.find(name);
    if (found == variables.end() || found->second.empty()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> environment() const override {
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
      entries.push_back(name + "=" + value);
    return entries;
  }
  void writeOutput(std::string_view text) override { output += text; }
  void writeError(std::string_view text) override { errors += text; }
  void pause(std::chrono::milliseconds) override { ++pauses; }
};

}  // namespace booklist::testkit
