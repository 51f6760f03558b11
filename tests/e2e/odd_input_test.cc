// The whole program on odd redirected input: endless lines, zero bytes, broken escape
// sequences, Ctrl+C typed ahead and binary garbage.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "checkbook_generator.h"
#include "errors/run_error.h"
#include "support/checkbook_run.h"

namespace booklist {
namespace {

using testkit::Checkbook;
using testkit::dialogue;
using testkit::DRIVE_QUESTION;
using testkit::OPENING;
using testkit::readFile;
using testkit::report;
using testkit::RunResult;
using testkit::YEAR_QUESTION;

TEST(OddInput, MegabyteWithoutALineEndIsInputPastEnd) {
  Checkbook book(nullptr);
  testkit::RunOptions options = book.options(std::string(1'000'000, '1'));
  options.timeoutSeconds = 60;
  const RunResult r = testkit::runProcess(options);
  // 15 batches of 16 fill the line to 240; every later full batch is refused with a
  // beep, and the last one is still pending when the input ends.
  const std::size_t beeps = 1'000'000 / 16 - 15 - 1;
  EXPECT_EQ(r.output, std::string(OPENING) + YEAR_QUESTION + std::string(beeps, '\a') +
                          report("Input past end of file", "0008"));
  EXPECT_EQ(r.exitStatus, 62);
  EXPECT_FALSE(testkit::fileExists(book.yearFile));
}

TEST(OddInput, EndsAndZeroBytesGiveTheirSpecifiedEnds) {
  const std::string yearThenDrive = std::string(OPENING) + YEAR_QUESTION + "1987\r\n\r\n";
  const struct {
    std::string input;
    std::string output;
    int status;
  } cases[] = {
      // A zero byte is the character 0xFE: refused in a name, not a drive letter.
      {std::string("1987\0\nA\n", 8), dialogue("1987\xFE", "A") + report("Bad file name", "0010"),
       64},
      {std::string("1987\n\0\n", 7),
       dialogue("1987", "\xFE") + report("Device unavailable", "0010"), 68},
      {std::string("\0\n", 2), std::string(OPENING) + YEAR_QUESTION + "\xFE\r\n\r\n", 0},
      // Redirected input is bytes, not keys: an escape sequence cut off at the end is
      // an Esc and characters, and the line never ends.
      {"1987\x1b[", std::string(OPENING) + YEAR_QUESTION + report("Input past end of file", "0008"),
       62},
      {"1987\nA\x1b[1;", yearThenDrive + DRIVE_QUESTION + report("Input past end of file", "000B"),
       62},
      // Ctrl+C typed ahead breaks the question that reads it.
      {"\x03", std::string(OPENING) + YEAR_QUESTION + "*Break*", 130},
      {"\x03"
       "1987\nA\n",
       std::string(OPENING) + YEAR_QUESTION + "*Break*", 130},
      {"1987\n\x03", yearThenDrive + DRIVE_QUESTION + "*Break*", 130},
  };
  const std::string bytes = tools::yearFileBytes(tools::exampleCheckbook());
  for (const auto& c : cases) {
    Checkbook book(&bytes);
    const RunResult r = book.run(c.input);
    EXPECT_EQ(r.output, c.output) << ::testing::PrintToString(c.input);
    EXPECT_EQ(r.exitStatus, c.status) << ::testing::PrintToString(c.input);
    EXPECT_FALSE(testkit::fileExists(book.printer)) << ::testing::PrintToString(c.input);
    EXPECT_EQ(readFile(book.yearFile), bytes) << ::testing::PrintToString(c.input);
  }
}

// True when the output ends the way an end of the run ends it: the report of the error
// whose number is the status, "*Break*" for 130, and an empty line (the year question's)
// for the end at the year question.
bool endsAsItsStatusSays(const std::string& output, int status) {
  if (status == 130) return output.ends_with("*Break*");
  if (status == 0) return output.ends_with("\r\n\r\n");
  const std::string tail = std::string(" in module BOOKLIST at address 0000:");
  const std::string_view text = messageText(ErrorNumber(status));
  const std::size_t at = output.rfind("\r\n" + std::string(text) + tail);
  return at != std::string::npos && output.size() == at + 2 + text.size() + tail.size() + 4 + 2 &&
         output.ends_with("\r\n");
}

TEST(OddInput, BinaryGarbageEndsCleanly) {
  const std::string bytes = tools::yearFileBytes(tools::exampleCheckbook());
  for (const bool withBreaks : {true, false}) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      std::mt19937 random(seed);
      std::string input(4096, '\0');
      for (char& c : input) {
        c = static_cast<char>(random());
        if (!withBreaks && c == '\x03') c = 'x';
      }
      const std::string what = std::to_string(seed) + (withBreaks ? " with" : " without");
      Checkbook book(&bytes);
      const RunResult r = book.run(input);
      EXPECT_FALSE(r.timedOut) << what;
      EXPECT_EQ(r.signal, 0) << what;
      EXPECT_TRUE(r.output.starts_with(std::string(OPENING) + YEAR_QUESTION)) << what;
      EXPECT_TRUE(endsAsItsStatusSays(r.output, r.exitStatus))
          << what << ": status " << r.exitStatus;
      EXPECT_EQ(readFile(book.yearFile), bytes) << what;
    }
  }
}

}  // namespace
}  // namespace booklist
