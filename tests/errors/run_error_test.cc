// The error table and the ends a step raises.
#include "errors/run_error.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace booklist {
namespace {

// Numbers without a text, such as 60 between 57 and 62, must give the same fallback as 255 rather
// than a neighbour's text.
TEST(MessageText, EveryNumberWithItsText) {
  const struct {
    std::uint8_t number;
    const char* text;
  } cases[] = {
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {57, "Device I/O error"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
      // Numbers without a text of their own.
      {1, "Unprintable error"},
      {60, "Unprintable error"},
      {0, "Unprintable error"},
      {254, "Unprintable error"},
  };
  for (const auto& c : cases) {
    // The number is widened to int because a uint8_t would be streamed as a character.
    EXPECT_EQ(messageText(ErrorNumber{c.number}), c.text) << "error " << int{c.number};
  }
}

TEST(RunEnd, EachEndIsRaisedAsTheOneValue) {
  // Takes a plain function pointer, so breakRun and endRun can be passed by name and lambdas
  // without captures convert to it. An exception of another type is not caught here and fails the
  // test.
  const auto raised = [](void (*raise)()) {
    try {
      raise();
    } catch (const RunEnd& end) {
      return end;
    }
    // ADD_FAILURE lets the lambda go on to return a value; a fatal FAIL() would need a void
    // function.
    ADD_FAILURE() << "nothing raised";
    return RunEnd{};
  };
  const RunEnd error = raised([] { raiseRunError(OUT_OF_PAPER, "printer: out of paper"); });
  EXPECT_EQ(error.kind, RunEnd::Kind::ERROR);
  EXPECT_EQ(numberValue(error.number), 27);
  EXPECT_EQ(error.cause, "printer: out of paper");
  // Without a second argument the cause stays empty.
  const RunEnd own = raised([] { raiseRunError(BAD_FILE_NAME); });
  EXPECT_EQ(numberValue(own.number), 64);
  EXPECT_EQ(own.cause, "");
  EXPECT_EQ(raised(breakRun).kind, RunEnd::Kind::BREAK);
  EXPECT_EQ(raised(endRun).kind, RunEnd::Kind::LISTED);
}

// One rule for every line on standard error: printable ASCII stays, every other byte and the
// backslash become \xNN.
TEST(CauseLine, OutsideTextIsShownAsPrintableAscii) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"printer /tmp/out: Is a directory", "printer /tmp/out: Is a directory"},
      {"\x1b]0;PWN\a", "\\x1b]0;PWN\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f\x80\x9b\xff", "\\x7f\\x80\\x9b\\xff"},
      {"C:\\DATA", "C:\\x5cDATA"},
      {"line\r\nend", "line\\x0d\\x0aend"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
    EXPECT_EQ(causeLine(c.text), "booklist: " + c.shown + "\n") << c.shown;
  }
}

}  // namespace
}  // namespace booklist
