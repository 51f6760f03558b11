// The checkbook generator: its records read back through CheckRecord, the committed
// example year file, and the make_checkbook command.
#include "checkbook_generator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "yearfile/check_record.h"

namespace booklist::tools {
namespace {

using booklist::testkit::readFile;
using booklist::testkit::sourceDir;
using booklist::testkit::TempDir;

// Checks the generator from both ends: what it encodes in memory is decoded by CheckRecord or
// measured, and what the make_checkbook program writes is compared with the same generator
// functions called here. The committed example file is held to the generator too, so a change to
// exampleCheckbook means writing that file again. Large and random books must come out the same on
// a second call, since the test of the command relies on it.
TEST(CheckbookGenerator, EntriesReadBackThroughCheckRecord) {
  const CheckEntry cases[] = {
      {1041, "JAN 02", "SAFEWAY", "GROCERIES", 61.07f, 1, {}},
      {-1, "DEC", "PAYCHECK", "ACME", -1284.5f, 0, {}},
      {32767, "MARCH 1987", "A PAYEE LONGER THAN FIFTEEN", "", 0.0f, 256, {}},
  };
  for (const auto& entry : cases) {
    const std::string bytes = encodeRecord(entry);
    ASSERT_EQ(bytes.size(), YEAR_RECORD_LENGTH);
    const CheckRecord r = asCheckRecord(bytes);
    // resize both fills and cuts: at width 6, "DEC" gains three blanks and "MARCH 1987" becomes
    // "MARCH ", the form encodeRecord must give its texts.
    const auto padded = [](std::string text, std::size_t width) {
      text.resize(width, ' ');
      return text;
    };
    EXPECT_EQ(r.checkNumber(), entry.checkNumber) << entry.record;
    EXPECT_EQ(r.month(), padded(entry.month, 6)) << entry.record;
    EXPECT_EQ(r.record(), padded(entry.record, 15)) << entry.record;
    EXPECT_EQ(r.comment(), padded(entry.comment, 15)) << entry.record;
    EXPECT_EQ(r.amountValue(), entry.amount) << entry.record;
    EXPECT_EQ(r.cancelledCode(), entry.cancelledCode) << entry.record;
  }
}

TEST(CheckbookGenerator, RawBytesStandAsGiven) {
  const std::string raw("\x01\x02\x03", 3);
  CheckEntry rawEntry;
  rawEntry.rawBytes = raw;
  const std::string bytes = yearFileBytes({{7, "JAN", "X", "Y", 1.0f, 1, {}}, rawEntry});
  // A raw entry adds its bytes as they are, not padded to a record: 128 + 3.
  EXPECT_EQ(bytes.size(), YEAR_RECORD_LENGTH + 3);
  EXPECT_EQ(bytes.substr(YEAR_RECORD_LENGTH), raw);
}

TEST(CheckbookGenerator, ExampleYearFileIsRegeneratedExactly) {
  const std::string bytes = yearFileBytes(exampleCheckbook());
  EXPECT_EQ(bytes.size() % YEAR_RECORD_LENGTH, 0u);
  EXPECT_GT(bytes.size() / YEAR_RECORD_LENGTH, 55u);  // more than one page
  // Compared inside EXPECT_TRUE so that a mismatch prints the message below and not two binary
  // files.
  EXPECT_TRUE(bytes == readFile(sourceDir() + "/example/1987CKBK.DAT"))
      << "example/1987CKBK.DAT differs from the generator's example checkbook";
}

TEST(CheckbookGenerator, LargeAndRandomFilesHaveTheirLengthAndRepeat) {
  for (const std::size_t length : {0u, 1u, 127u, 128u, 200u, 4194239u}) {
    const std::string large = largeCheckbook(length);
    ASSERT_EQ(large.size(), length);
    EXPECT_TRUE(large == largeCheckbook(length)) << length;
    EXPECT_EQ(randomCheckbook(length, 9).size(), length);
  }
  // 4194239 is 32767 * 128 + 63: the last whole record, at 32766 * 128, carries the largest number
  // a signed 16-bit field holds, and 63 bytes follow it.
  const std::string large = largeCheckbook(4194239);
  EXPECT_EQ(asCheckRecord(large.substr(32766 * 128)).checkNumber(), 32767);
  EXPECT_TRUE(randomCheckbook(1000, 1) == randomCheckbook(1000, 1));
  EXPECT_FALSE(randomCheckbook(1000, 1) == randomCheckbook(1000, 2));
}

int runMakeCheckbook(const std::string& arguments) {
  const std::string command =
      std::string(BOOKLIST_BUILD_DIR) + "/make_checkbook " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // -1 stands for a command that did not exit normally, so it cannot match an expected exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakeCheckbook, WritesEachKindAndRefusesBadArguments) {
  TempDir dir;
  // The runs share one path, and each book is shorter than the one before (at least 7168 bytes,
  // then 7104, then 300), so a leftover tail would show.
  const std::string path = dir.file("1987CKBK.DAT");
  ASSERT_EQ(runMakeCheckbook("example " + path), 0);
  EXPECT_TRUE(readFile(path) == yearFileBytes(exampleCheckbook()));
  ASSERT_EQ(runMakeCheckbook("large " + path + " 7104"), 0);
  EXPECT_TRUE(readFile(path) == largeCheckbook(7104));
  ASSERT_EQ(runMakeCheckbook("random " + path + " 300 42"), 0);
  EXPECT_TRUE(readFile(path) == randomCheckbook(300, 42));
  // A wrong command line exits with 2, including "12x", a length with text after it; a path that
  // cannot be written exits with 1.
  for (const std::string& bad :
       std::vector<std::string>{"", "example", "large " + path, "large " + path + " 12x",
                                "random " + path + " 10", "other " + path}) {
    EXPECT_EQ(runMakeCheckbook(bad), 2) << "arguments [" << bad << "]";
  }
  EXPECT_EQ(runMakeCheckbook("example " + dir.path() + "/missing/1987CKBK.DAT"), 1);
}

}  // namespace
}  // namespace booklist::tools
