// The whole program against failing printers, odd year files and signals: every end is a
// numbered error, a break or a signal, nothing hangs, and the year file stays as it was.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/checkbook_run.h"
#include "support/fifo_reader.h"

namespace booklist {
namespace {

using testkit::Checkbook;
using testkit::dialogue;
using testkit::FifoReader;
using testkit::FileStamp;
using testkit::makeFifo;
using testkit::readFile;
using testkit::report;
using testkit::RunResult;
using testkit::TempDir;
using testkit::writeFile;

// The typed input, one answer per line. The name 1987CKBK.DAT and the expected `dialogue("1987",
// "A")` in these tests follow from it and have to change with it.
constexpr char ANSWERS[] = "1987\nA\n";
constexpr char PAGES_STEP[] = "0013";
constexpr char LAST_PAGE_END_STEP[] = "0014";
// Form feed, then the line end: three bytes. A complete listing ends with two of these in a row,
// the last page's own and one more.
constexpr char PAGE_END[] = "\f\r\n";

// `resize` cuts the example checkbook to its first `count` entries. A count above the example's
// length would not fail but pad it with default entries.
std::string firstRecords(std::size_t count) {
  std::vector<tools::CheckEntry> entries = tools::exampleCheckbook();
  entries.resize(count);
  return tools::yearFileBytes(entries);
}

// The listing of `bytes` on a printer that takes everything.
std::string fullListing(const std::string& bytes) {
  Checkbook book(&bytes);
  const RunResult r = book.run(ANSWERS);
  // EXPECT, because the ASSERT macros return without a value and so cannot stand in a function
  // that returns a string.
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  return readFile(book.printer);
}

bool isPrefix(const std::string& part, const std::string& whole) {
  // `compare` clamps to the end of `whole`, so a longer `part` compares unequal and gives false.
  // An empty `part` is a prefix of anything, which covers a run that printed nothing.
  return whole.compare(0, part.size(), part) == 0;
}

std::vector<std::string> spoolEntries(const Checkbook& book) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(book.spool.path()))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no fixed order. Sorting lets the lists from before and
  // after a run be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrinterFailure, AtEveryByteKeepsExactlyTheBytesBeforeIt) {
  const std::string bytes = firstRecords(3);
  const std::string listing = fullListing(bytes);
  // Guards the subtraction and the loop below: with an empty listing the unsigned difference would
  // wrap round and the loop would test nothing.
  ASSERT_GT(listing.size(), 300u);
  // The last page end is the one thing the step after the pages prints.
  const std::size_t lastStepFrom = listing.size() - std::string(PAGE_END).size();
  // One run for each length at which the printer can fail. For a listing of 1000 bytes, limits 0
  // to 996 fail in the pages step and 997 to 999 in the step that prints the last page end.
  for (std::size_t limit = 0; limit < listing.size(); ++limit) {
    Checkbook book(&bytes);
    const FileStamp before = FileStamp::of(book.yearFile);
    const RunResult r = book.run(ANSWERS, {}, static_cast<long>(limit));
    const char* step = limit < lastStepFrom ? PAGES_STEP : LAST_PAGE_END_STEP;
    // ASSERT, so that one fault common to many limits stops at the first of them instead of being
    // reported for each.
    ASSERT_EQ(r.output, dialogue("1987", "A") + report("Device fault", step)) << "at " << limit;
    ASSERT_EQ(r.exitStatus, 25) << "at " << limit;
    // Exactly `limit` bytes: none lost from before the failure, and none written after it.
    ASSERT_EQ(readFile(book.printer), listing.substr(0, limit)) << "at " << limit;
    ASSERT_TRUE(FileStamp::of(book.yearFile) == before) << "at " << limit;
  }
  // The boundary on the other side: a printer with room for the whole listing and not a byte more
  // must succeed.
  Checkbook book(&bytes);
  EXPECT_EQ(book.run(ANSWERS, {}, static_cast<long>(listing.size())).exitStatus, 0);
}

TEST(PrinterFailure, CommandThatStopsReadingIsADeviceFault) {
  // Far more than a pipe holds, so that the command's going away is always met.
  const std::string bytes = tools::largeCheckbook(5000 * tools::YEAR_RECORD_LENGTH);
  const std::string listing = fullListing(bytes);
  // From a command that reads nothing to one that takes more than a usual 64 KiB pipe holds, so
  // the break comes both at the start and well into the listing.
  for (const std::size_t taken : {0, 1, 4096, 100'000}) {
    Checkbook book(&bytes);
    // The leading bar makes the target a shell command, so the path is put in quotes. `head` exits
    // after `taken` bytes, and later writes meet a pipe without a reader.
    const std::string command =
        "|head -c " + std::to_string(taken) + " > '" + book.spool.file("head.prn") + "'";
    testkit::RunOptions options = book.options(ANSWERS, {{"BOOKLIST_LPT1", command}});
    options.timeoutSeconds = 30;
    const RunResult r = testkit::runProcess(options);
    EXPECT_FALSE(r.timedOut) << taken;
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The run
    // has to outlive it to report the fault.
    EXPECT_EQ(r.signal, 0) << taken;
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device fault", PAGES_STEP)) << taken;
    EXPECT_EQ(r.exitStatus, 25) << taken;
    EXPECT_EQ(readFile(book.spool.file("head.prn")), listing.substr(0, taken)) << taken;
    EXPECT_EQ(readFile(book.yearFile), bytes) << taken;
  }
}

// Every printer target that writes a file, against every way of naming the year file or
// leading to it: the printer cannot be had, refused before a byte is written, and the
// checkbook stays as it was (bytes and modification time), with no file left beside it.
TEST(PrinterFailure, PrinterThatIsTheYearFileIsRefused) {
  const std::string bytes = firstRecords(3);
  enum Where { SPOOL, DRIVE };  // the working directory of the run
  // Each row makes one printer name from a ready checkbook. The lambdas capture nothing, so they
  // convert to the plain function pointer, and some create links or folders in the spool as they
  // run.
  const struct {
    const char* what;
    bool yearFileExists;
    Where workDir;
    std::string (*printer)(const Checkbook& book);
  } namings[] = {
      {"same path", true, SPOOL, [](const Checkbook& b) { return b.yearFile; }},
      {"created year file", false, SPOOL, [](const Checkbook& b) { return b.yearFile; }},
      {"relative name", true, DRIVE, [](const Checkbook&) { return std::string("1987CKBK.DAT"); }},
      {"through ..", true, SPOOL,
       [](const Checkbook& b) {
         // Works because the spool and drive folders lie side by side: one step up from the
         // working directory, then down into the drive folder by its name.
         return "../" + std::filesystem::path(b.drive.path()).filename().string() + "/1987CKBK.DAT";
       }},
      {"through a folder and ..", true, SPOOL,
       [](const Checkbook& b) {
         // The folder must exist, since the system walks through `sub` before it goes up again.
         // From there the first `..` leads to the spool and the second to the folder that holds
         // both.
         EXPECT_EQ(mkdir(b.spool.file("sub").c_str(), 0755), 0);
         return b.spool.file("sub") + "/./../../" +
                std::filesystem::path(b.drive.path()).filename().string() + "/1987CKBK.DAT";
       }},
      {"hard link", true, SPOOL,
       [](const Checkbook& b) {
         const std::string link = b.spool.file("hard.prn");
         // The `::` is needed because the local string `link` hides the function of that name.
         EXPECT_EQ(::link(b.yearFile.c_str(), link.c_str()), 0);
         return link;
       }},
      {"symbolic link", true, SPOOL,
       [](const Checkbook& b) {
         const std::string link = b.spool.file("soft.prn");
         EXPECT_EQ(symlink(b.yearFile.c_str(), link.c_str()), 0);
         return link;
       }},
      {"link to a link", true, SPOOL,
       [](const Checkbook& b) {
         EXPECT_EQ(symlink(b.yearFile.c_str(), b.spool.file("first.prn").c_str()), 0);
         // A relative link target is resolved from the folder of the link, so `first.prn` is found
         // beside `second.prn` and leads on to the year file.
         EXPECT_EQ(symlink("first.prn", b.spool.file("second.prn").c_str()), 0);
         return std::string("second.prn");
       }},
      {"link to the folder", true, SPOOL,
       [](const Checkbook& b) {
         EXPECT_EQ(symlink(b.drive.path().c_str(), b.spool.file("drive").c_str()), 0);
         // Here the last part of the path is the year file's true name, and only the folder before
         // it is a link.
         return std::string("drive/1987CKBK.DAT");
       }},
  };
  // Each naming is tried as a plain file target and as a PDF target, since both write to the path
  // they are given.
  for (const char* kind : {"", "pdf:"}) {
    for (const auto& n : namings) {
      const std::string what = std::string(kind) + n.what;
      Checkbook book(n.yearFileExists ? &bytes : nullptr);
      // Comes before `spoolBefore` is taken: building the name may create links in the spool, and
      // those must count as there already, not as left by the run.
      const std::string target = kind + n.printer(book);
      const std::vector<std::string> spoolBefore = spoolEntries(book);
      const FileStamp before = n.yearFileExists ? FileStamp::of(book.yearFile) : FileStamp{};
      testkit::RunOptions options = book.options(ANSWERS, {{"BOOKLIST_LPT1", target}});
      // The bare name 1987CKBK.DAT means the year file only when the run works in the drive
      // folder.
      if (n.workDir == DRIVE) options.workDir = book.drive.path();
      const RunResult r = testkit::runProcess(options);
      EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device unavailable", PAGES_STEP)) << what;
      EXPECT_EQ(r.exitStatus, 68) << what;
      EXPECT_EQ(r.errors, "booklist: printer " + target + ": is the year file being listed\n")
          << what;
      if (n.yearFileExists) {
        EXPECT_TRUE(FileStamp::of(book.yearFile) == before) << what;
      } else {
        // In this case the run itself creates the year file, so it must be recognised as the
        // printer although it did not exist at the start. It stays empty, and the count below
        // shows that it is there.
        EXPECT_EQ(readFile(book.yearFile), "") << what;
      }
      EXPECT_EQ(spoolEntries(book), spoolBefore) << what;
      // A default-constructed iterator is the end, so the distance is the number of entries in the
      // drive folder. A temporary file left beside the year file would make it 2.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(book.drive.path()),
                              std::filesystem::directory_iterator()),
                1)
          << what << ": only the year file in its folder";
    }
  }
}

TEST(PrinterFailure, DialogueToAPipeNobodyReadsStillLists) {
  const std::string bytes = firstRecords(3);
  const std::string listing = fullListing(bytes);
  Checkbook book(&bytes);
  testkit::RunOptions options = book.options(ANSWERS);
  options.outputReaderGone = true;
  const RunResult r = testkit::runProcess(options);
  // The lost dialogue must neither kill the run through SIGPIPE nor, as the next checks show,
  // change its exit status or the listing.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(book.printer), listing);
}

// Year-file names that are no regular file: refused at the open, left as they were.
TEST(OddYearFile, NonRegularFilesAreRefusedAtTheOpen) {
  const struct {
    const char* what;
    // Returns void so that the lambdas can use ASSERT. A failure there leaves only the lambda, and
    // the `lstat` check after the call stops the test if nothing was made.
    void (*make)(const std::string& path);
  } cases[] = {
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
      {"fifo", [](const std::string& p) { makeFifo(p); }},
      {"link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"link loop", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); }},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(symlink("missing", p.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    Checkbook book(nullptr);
    c.make(book.yearFile);
    struct stat before {};
    // `lstat` looks at the link itself. `stat` would follow it, to the device in one case, and
    // fail on the loop and the dangling link.
    ASSERT_EQ(lstat(book.yearFile.c_str(), &before), 0) << c.what;
    testkit::RunOptions options = book.options(ANSWERS);
    // Opening a FIFO for reading can wait for a writer without end, and /dev/zero has no end to
    // reach, so a missing refusal shows up as a timeout.
    options.timeoutSeconds = 10;
    const RunResult r = testkit::runProcess(options);
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Path/File access error", "0010")) << c.what;
    EXPECT_EQ(r.exitStatus, 75) << c.what;
    struct stat after {};
    ASSERT_EQ(lstat(book.yearFile.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    // The same inode means that the entry was not removed and made anew under its name.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    EXPECT_FALSE(testkit::fileExists(book.printer)) << c.what;
  }
}

// Check 7, cancelled, blank texts and the amount's four bytes exactly these bits.
std::string recordWithAmountBits(std::uint32_t amountBits) {
  // `bit_cast` carries the bits over as they are. A conversion by value would turn 0x7F800000 into
  // the number 2139095040 instead of infinity.
  return tools::encodeRecord({7, "", "", "", std::bit_cast<float>(amountBits), 1, {}});
}

TEST(OddYearFile, AmountsThatAreNoNumbersKeepTheirPlaceOnTheLine) {
  const std::string blanks(15, ' ');
  // The columns before the amount: the number right-aligned in 7 and a blank, 6 for the month, 3
  // blanks, then 15 each for record and comment. The amount that follows takes 10, as in two
  // blanks and `Infinity`.
  const std::string cancelledLine = "      7 " + std::string(6, ' ') + "   " + blanks + blanks;
  // In the record of 0xFF bytes the number reads as -1, the amount as NaN and the cancelled mark
  // as not cancelled, while the texts go out byte for byte.
  const struct {
    std::string record;
    std::string line;
  } cases[] = {
      {recordWithAmountBits(0x7F800000), cancelledLine + "  Infinity \r\n"},
      {recordWithAmountBits(0xFF800000), cancelledLine + " -Infinity \r\n"},
      {recordWithAmountBits(0x7FC00000), cancelledLine + "       NaN \r\n"},
      {recordWithAmountBits(0xFFC00000), cancelledLine + "       NaN \r\n"},
      {recordWithAmountBits(0x7F800001), cancelledLine + "       NaN \r\n"},
      {std::string(tools::YEAR_RECORD_LENGTH, '\xFF'), "     -1 " + std::string(6, '\xFF') + "   " +
                                                           std::string(30, '\xFF') +
                                                           "       NaN NOT CANCELLED\r\n"},
  };
  for (const auto& c : cases) {
    Checkbook book(&c.record);
    const FileStamp before = FileStamp::of(book.yearFile);
    const RunResult r = book.run(ANSWERS);
    EXPECT_EQ(r.exitStatus, 0) << c.line;
    const std::string listing = readFile(book.printer);
    // The 10 is the length of the text searched for, 6 letters and two line ends of 2 bytes, so
    // `lineAt` is the start of the first record line.
    const std::size_t lineAt = listing.find("AMOUNT\r\n\r\n") + 10;
    EXPECT_EQ(listing.substr(lineAt), c.line + PAGE_END + PAGE_END);
    EXPECT_TRUE(FileStamp::of(book.yearFile) == before) << c.line;
  }
}

TEST(OddYearFile, LargestFileOfRandomBytesLists) {
  for (const std::uint64_t seed : {1, 2}) {
    // The fixed seeds let a failure be repeated. The size determines the 596 pages expected below,
    // so the two numbers change together.
    const std::string bytes = tools::randomCheckbook(4'194'239, seed);
    Checkbook book(&bytes);
    const FileStamp before = FileStamp::of(book.yearFile);
    const RunResult r = book.run(ANSWERS);
    EXPECT_EQ(r.output, dialogue("1987", "A")) << seed;
    EXPECT_EQ(r.exitStatus, 0) << seed;
    const std::string listing = readFile(book.printer);
    EXPECT_TRUE(listing.ends_with(std::string(PAGE_END) + PAGE_END)) << seed;
    // The total and the number of the last page agree, so the listing reached its end and did not
    // merely close properly.
    EXPECT_NE(listing.find("PAGE  596  OF  596 \r\n"), std::string::npos) << seed;
    EXPECT_TRUE(FileStamp::of(book.yearFile) == before) << seed;
  }
}

TEST(OddYearFile, FileBeyondFourGigabytesOverflowsBeforePrinting) {
  Checkbook book(nullptr);
  // `truncate` changes the length of an existing file and does not create one, so an empty file is
  // written first.
  writeFile(book.yearFile, "");
  // The `LL` is needed: 5 shifted by 30 is 5368709120, more than a 32-bit `int` can hold.
  ASSERT_EQ(truncate(book.yearFile.c_str(), 5LL << 30), 0);  // sparse: takes no room
  struct stat before {};
  ASSERT_EQ(stat(book.yearFile.c_str(), &before), 0);
  const RunResult r = book.run(ANSWERS);
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Overflow", "0011"));
  EXPECT_EQ(r.exitStatus, 6);
  // The overflow comes in a step before the pages, so the printer file must not even have been
  // created.
  EXPECT_FALSE(testkit::fileExists(book.printer));
  struct stat after {};
  ASSERT_EQ(stat(book.yearFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A printer that is a FIFO read by the test: once page 1 has come, the year file is
// changed under the run, which goes on printing.
std::string listWhileChanging(const std::string& bytes,
                              void (*change)(const std::string& yearFile)) {
  Checkbook book(&bytes);
  makeFifo(book.printer);
  bool changed = false;
  // Declared after `book` and `changed`, which the callback uses by reference, so it is destroyed
  // before them.
  FifoReader printer(book.printer, {.afterRead = [&](const std::string& read) {
                       // Changes the file once, at the first page end seen. The change is made
                       // inside the callback, before the next read, so the run can have got ahead
                       // only by what the FIFO and its own buffers hold.
                       if (changed || read.find(PAGE_END) == std::string::npos) return;
                       change(book.yearFile);
                       changed = true;
                     }});
  testkit::RunOptions options = book.options(ANSWERS);
  options.timeoutSeconds = 30;
  const RunResult r = testkit::runProcess(options);
  printer.endWait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.output, dialogue("1987", "A"));
  EXPECT_EQ(r.exitStatus, 0);
  return printer.bytes();
}

// Splits after each CR LF and keeps it, so joining the parts gives the text back: "a\r\nb" becomes
// "a\r\n" and "b". A page end comes out as a line of its own, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 2;
    result.push_back(text.substr(at, next - at));
    at = next;
  }
  return result;
}

constexpr std::size_t CHANGED_RECORDS = 5000;  // far more than two gatherings of bytes

TEST(OddYearFile, FileThatShrinksWhileListedReadsZerosPastItsNewEnd) {
  const std::string bytes = tools::largeCheckbook(CHANGED_RECORDS * tools::YEAR_RECORD_LENGTH);
  const std::vector<std::string> original = lines(fullListing(bytes));
  const std::vector<std::string> printed =
      lines(listWhileChanging(bytes, [](const std::string& path) {
        // Cuts to whole records, so no record is left half real and half zero at the new end.
        ASSERT_EQ(truncate(path.c_str(), 10 * tools::YEAR_RECORD_LENGTH), 0);
      }));
  // A record of zero bytes as it is printed: number 0, NUL bytes in the month, record and comment
  // columns, an amount of $0.00, and not cancelled.
  const std::string zeroRecord = "      0 " + std::string(6, '\0') + "   " + std::string(30, '\0') +
                                 "     $0.00 NOT CANCELLED\r\n";
  // The listing keeps the length of the original file. This must hold before the loop, which uses
  // one index for both vectors.
  ASSERT_EQ(printed.size(), original.size());
  // Starts past the end to mean that no zero line was found. The check after the loop then fails
  // if the change came too late to be seen.
  std::size_t firstZero = printed.size();
  for (std::size_t i = 0; i < printed.size(); ++i) {
    // This pass allows two kinds of line, the original one or the zero record; anything else, such
    // as a torn record, fails.
    if (printed[i] == original[i]) continue;
    ASSERT_EQ(printed[i], zeroRecord) << "line " << i;
    firstZero = std::min(firstZero, i);
  }
  // Records read after the change are zero from then on, up to the last.
  ASSERT_LT(firstZero, printed.size());
  // Picks out the record lines by excluding blank lines, page ends and the two heading lines,
  // which do not depend on the records and stay the same.
  const auto isRecordLine = [](const std::string& line) {
    return line != "\r\n" && line != PAGE_END && !line.starts_with("      CHECKBOOK LISTING") &&
           !line.starts_with("      NO.");
  };
  for (std::size_t i = firstZero; i < printed.size(); ++i) {
    // Asks the original line, since the question is whether a record belongs at this place. No
    // real record may turn up again after the first zero one.
    if (isRecordLine(original[i])) {
      EXPECT_EQ(printed[i], zeroRecord) << "line " << i;
    }
  }
}

TEST(OddYearFile, FileThatGrowsWhileListedListsTheLengthItHadAtTheStart) {
  const std::string bytes = tools::largeCheckbook(CHANGED_RECORDS * tools::YEAR_RECORD_LENGTH);
  const std::string original = fullListing(bytes);
  const std::string printed = listWhileChanging(bytes, [](const std::string& path) {
    // `O_APPEND` puts the new bytes behind the old ones, so the records being listed stay as they
    // are and only the length changes.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    const std::string more = tools::randomCheckbook(1000 * tools::YEAR_RECORD_LENGTH, 3);
    ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(fd);
  });
  // Equality of the whole text also covers the page totals in the headings, which would grow if
  // the new length were used.
  EXPECT_EQ(printed, original);
}

// Signals at moments spread over the run of the largest listing: the program dies of the
// signal, breaks at a question, or lists to the end; what reached the printer file is
// always the start of the listing, and nothing else is left behind.
TEST(Signals, AtAnyMomentLeaveAPrefixOfTheListing) {
  const std::string bytes = tools::largeCheckbook(4'194'239);
  const std::string listing = fullListing(bytes);
  std::mt19937 random(1987);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 12; ++round) {
      // Up to 0.12 seconds, from a signal at the very start of the run to one well into it. The
      // generator's fixed seed makes the delays repeat from run to run.
      const long delay = std::uniform_int_distribution<long>(0, 120'000)(random);
      const std::string what = std::to_string(signo) + " after " + std::to_string(delay) + "us";
      Checkbook book(&bytes);
      testkit::RunOptions options = book.options(ANSWERS);
      options.signalToSend = signo;
      options.signalDelayMicroseconds = delay;
      options.timeoutSeconds = 20;
      const RunResult r = testkit::runProcess(options);
      ASSERT_FALSE(r.timedOut) << what;
      const bool listed = r.exitStatus == 0;
      const bool died = r.signal == signo;
      // Exit status 130 is 128 plus 2, the number of SIGINT. It is accepted for that signal alone;
      // the other two must kill the run or come too late.
      const bool broke = signo == SIGINT && r.exitStatus == 130;
      ASSERT_TRUE(listed || died || broke)
          << what << ": status " << r.exitStatus << " signal " << r.signal;
      // The signal may come before the printer file is created. A missing file then counts as an
      // empty listing, which is a valid prefix.
      const std::string printed =
          testkit::fileExists(book.printer) ? readFile(book.printer) : std::string();
      if (listed) {
        EXPECT_EQ(r.output, dialogue("1987", "A")) << what;
        // The size is enough here: together with the prefix check below it means that the whole
        // listing was printed.
        EXPECT_EQ(printed.size(), listing.size()) << what;
      }
      if (broke) {
        EXPECT_TRUE(r.output.ends_with("? *Break*")) << what;
      }
      ASSERT_TRUE(isPrefix(printed, listing)) << what << ": " << printed.size() << " bytes";
      const std::vector<std::string> left = spoolEntries(book);
      // At most the printer file itself; a leftover temporary file would be a second entry.
      EXPECT_LE(left.size(), 1u) << what;
      EXPECT_EQ(readFile(book.yearFile), bytes) << what;
    }
  }
}

// A printer that stopped taking bytes must not keep a terminating signal from ending the
// program.
TEST(Signals, TerminationWithAStalledPrinterDoesNotHang) {
  const std::string bytes = tools::largeCheckbook(5000 * tools::YEAR_RECORD_LENGTH);
  const std::string listing = fullListing(bytes);
  for (const int signo : {SIGTERM, SIGHUP}) {
    Checkbook book(&bytes);
    makeFifo(book.printer);
    // The printer takes one read, then stalls until the run has ended.
    std::atomic<bool> finished{false};
    // `wait(false)` blocks for as long as `finished` is false, so the reader stays in its
    // callback, the FIFO fills up, and the program is held in a write.
    FifoReader printer(book.printer,
                       {.afterRead = [&](const std::string&) { finished.wait(false); }});
    testkit::RunOptions options = book.options(ANSWERS);
    options.signalToSend = signo;
    // Leaves 0.3 seconds for the FIFO to fill, so that the signal meets a blocked write.
    options.signalDelayMicroseconds = 300'000;
    options.timeoutSeconds = 10;
    const RunResult r = testkit::runProcess(options);
    // The value must change before the notification: a woken `wait` looks at it again and would go
    // back to sleep if it were still false.
    finished = true;
    finished.notify_all();
    printer.endWait();
    const std::string printed = printer.bytes();
    EXPECT_FALSE(r.timedOut) << signo;
    EXPECT_EQ(r.signal, signo);
    EXPECT_TRUE(isPrefix(printed, listing)) << signo;
  }
}

// Once the terminal is given back the end is decided and no question follows: a SIGINT
// then changes nothing. The program is held in its last write, the cause on a standard
// error that is a full pipe, when the signal comes.
TEST(Signals, InterruptAfterTheEndIsDecidedChangesNothing) {
  TempDir drive;
  const std::string input = drive.file("answers");
  writeFile(input, ANSWERS);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  // Without this the loop below would block for good on the write that finds the pipe full; with
  // it that write returns -1 and ends the loop.
  ASSERT_EQ(fcntl(errors[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  std::string held;
  // Linux writes up to 4096 bytes to a pipe whole or not at all, so `held` is exactly what lies in
  // the pipe ahead of the program's own line.
  while (write(errors[1], chunk.data(), chunk.size()) > 0)
    held += chunk;
  // The flag belongs to the open pipe end, which the child shares through its copy. Left set, the
  // child's write would fail at once instead of waiting.
  ASSERT_EQ(fcntl(errors[1], F_SETFL, 0), 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  // Otherwise the child would itself hold a reading end of the pipe that it writes to.
  posix_spawn_file_actions_addclose(&actions, errors[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Puts the program in a session of its own, without the controlling terminal of the test.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string binary = testkit::binaryPath();
  const std::string driveA = "BOOKLIST_DRIVE_A=" + drive.path();
  const std::string printer = "BOOKLIST_LPT1=" + drive.path();  // a folder: error 68
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  // This is the whole environment: nothing is inherited, so settings of the machine cannot change
  // the outcome.
  char* envp[] = {const_cast<char*>(driveA.c_str()), const_cast<char*>(printer.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the writing end must go, or the read loop below would not see the end of
  // the pipe when the program exits.
  close(errors[1]);

  // Blocked in the write of its cause line, after the terminal was given back.
  EXPECT_TRUE(testkit::waitUntil(
      [&] { return testkit::sleepsIn(pid).find("pipe_write") != std::string::npos; }));
  kill(pid, SIGINT);
  // The signal must have been taken before the pipe is drained. Reading first would free the
  // write, and the program might end before the signal reached it.
  EXPECT_TRUE(testkit::waitUntil([&] { return testkit::signalsTaken(pid); }));
  std::string written;
  char buffer[4096];
  // The first read makes room for the blocked write. The loop ends when the program has exited and
  // closed the last writing end.
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  close(errors[0]);
  int status = 0;
  // Waiting comes after the draining, since the program could not exit while its write was still
  // blocked.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 68);
  // ASSERT, because `substr` below throws if fewer bytes than `held` came back.
  ASSERT_TRUE(written.starts_with(held));
  // The exact remainder: the cause line and nothing after it, so the interrupt added no message of
  // its own.
  EXPECT_EQ(written.substr(held.size()),
            "booklist: printer " + drive.path() + ": Is a directory\n");
}

}  // namespace
}  // namespace booklist
