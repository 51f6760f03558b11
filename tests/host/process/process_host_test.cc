// The process the program runs in: its environment, where an empty value is no value.
#include "host/process/process_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace booklist {
namespace {

TEST(ProcessHost, AVariableSetToTheEmptyStringIsUnset) {
  const auto process = makeProcessHost();
  const char* name = "BOOKLIST_PROCESS_HOST_TEST";
  setenv(name, "/tmp/drive a", 1);
  EXPECT_EQ(process->variable(name), std::optional<std::string>("/tmp/drive a"));
  setenv(name, "", 1);
  EXPECT_EQ(process->variable(name), std::nullopt);
  unsetenv(name);
  EXPECT_EQ(process->variable(name), std::nullopt);
}

}  // namespace
}  // namespace booklist
