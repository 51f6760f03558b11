// The error report line of an error end.
#include "errors/program_end.h"

#include <gtest/gtest.h>

namespace booklist {
namespace {

// The step is printed as four capital hex digits padded with zeros: 19 is 0x13 and gives
// 0000:0013, 10 gives 0000:000A. Numbers 1 and 60 have no text of their own and fall back to
// "Unprintable error".
TEST(ErrorReport, MessageModuleAndStepInFourHexDigits) {
  const struct {
    int number;
    int step;
    const char* line;
  } cases[] = {
      {27, 19, "Out of paper in module BOOKLIST at address 0000:0013"},
      {53, 16, "File not found in module BOOKLIST at address 0000:0010"},
      {62, 8, "Input past end of file in module BOOKLIST at address 0000:0008"},
      {6, 17, "Overflow in module BOOKLIST at address 0000:0011"},
      {25, 22, "Device fault in module BOOKLIST at address 0000:0016"},
      {1, 10, "Unprintable error in module BOOKLIST at address 0000:000A"},
      {60, 0xABCD, "Unprintable error in module BOOKLIST at address 0000:ABCD"},
  };
  for (const auto& c : cases) {
    // The line breaks before and after the text belong to the report.
    EXPECT_EQ(errorReport(c.number, c.step), std::string("\r\n") + c.line + "\r\n") << c.number;
  }
}

}  // namespace
}  // namespace booklist
