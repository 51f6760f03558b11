// The process the program runs in: its environment, read once when the host is made, where
// an empty value is no value.
#include "host/process/process_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace booklist {
namespace {

TEST(ProcessHost, AVariableSetToTheEmptyStringIsUnset) {
  const char* name = "BOOKLIST_PROCESS_HOST_TEST";
  setenv(name, "/tmp/drive a=b", 1);
  const auto process = makeProcessHost();
  EXPECT_EQ(process->variable(name), std::optional<std::string>("/tmp/drive a=b"));
  EXPECT_EQ(process->variable("BOOKLIST_PROCESS_HOST_TES"), std::nullopt);
  const std::vector<std::string> entries = process->environment();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string(name) + "=/tmp/drive a=b"), 1);
  // Read once: a later change is not seen.
  setenv(name, "", 1);
  EXPECT_EQ(process->variable(name), std::optional<std::string>("/tmp/drive a=b"));
  EXPECT_EQ(makeProcessHost()->variable(name), std::nullopt);
  unsetenv(name);
  EXPECT_EQ(makeProcessHost()->variable(name), std::nullopt);
}

}  // namespace
}  // namespace booklist
