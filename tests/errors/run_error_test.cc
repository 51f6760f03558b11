// The error table and raiseRunError.
#include "errors/run_error.h"

#include <gtest/gtest.h>

namespace booklist {
namespace {

TEST(MessageText, EveryNumberWithItsText) {
  const struct {
    int number;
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
    EXPECT_EQ(messageText(c.number), c.text) << "error " << c.number;
  }
}

TEST(RaiseRunError, CarriesNumberAndText) {
  try {
    raiseRunError(OUT_OF_PAPER);
    FAIL() << "raiseRunError returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 27);
    EXPECT_EQ(e.text, "Out of paper");
  }
}

}  // namespace
}  // namespace booklist
