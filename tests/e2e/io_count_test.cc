// The system calls of the largest listing, traced with strace: one 128-byte pread per
// record of the year file, and printer writes far fewer than the layout operations. And
// the start-up: the opening screen in one write before the first read, no spooler looked
// for when nothing is printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/process.h"

namespace booklist {
namespace {

using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

constexpr std::size_t LARGEST_FILE_BYTES = 4194239;  // 32,767 records and 63 bytes
constexpr long RECORDS = 32767;
constexpr long PAGES = 596;
// A heading, a column heading and a page end per page, a line per record, the extra end.
constexpr long LAYOUT_OPERATIONS = 3 * PAGES + RECORDS + 1;

// One traced call: the name, its first argument (the descriptor), the size asked for, the
// offset (pread64 only) and the result.
struct TracedCall {
  std::string name;
  int fd = -1;
  long size = 0;
  long offset = 0;
  long result = 0;
};

struct Trace {
  int exitStatus = -1;
  std::string errors;
  std::vector<TracedCall> yearFileReads;
  std::vector<TracedCall> printerWrites;
  std::string listing;
};

long numberAfterLast(const std::string& line, const std::string& mark) {
  const std::size_t at = line.rfind(mark);
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + mark.size());
}

// Reads strace -f output (strace -s 0: every string argument is "" or ""...), following
// which descriptor names the year file and which the printer file.
void parseTrace(const std::string& text, Trace& trace) {
  std::map<int, std::string> open;  // descriptor -> "year" or "printer"
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    // With -f every line starts with the process id, padded with blanks to a width.
    const std::size_t space = line.find(' ');
    const std::size_t start = space < paren ? line.find_first_not_of(' ', space) : 0;
    const std::string name = line.substr(start, paren - start);
    const long result = numberAfterLast(line, "= ");  // ")    = 128": aligned
    if (name == "openat" && result >= 0) {
      if (line.find("1987CKBK.DAT\"") != std::string::npos) open[int(result)] = "year";
      if (line.find("printer.prn\"") != std::string::npos) open[int(result)] = "printer";
      continue;
    }
    const int fd = std::atoi(line.c_str() + paren + 1);
    if (name == "close") {
      open.erase(fd);
      continue;
    }
    const auto kind = open.find(fd);
    if (kind == open.end()) continue;
    // "fd, "..."..., size" or "fd, "..."..., size, offset"
    TracedCall call{name, fd, 0, 0, result};
    const std::size_t afterData = line.find(", ", line.find('"'));
    if (afterData == std::string::npos) continue;
    call.size = std::atol(line.c_str() + afterData + 2);
    if (name == "pread64") call.offset = numberAfterLast(line.substr(0, line.rfind(')')), ", ");
    if (name == "pread64" && kind->second == "year") trace.yearFileReads.push_back(call);
    if (name == "write" && kind->second == "printer") trace.printerWrites.push_back(call);
  }
}

bool straceInstalled() {
  return std::system("command -v strace >/dev/null 2>&1") == 0;
}

// The largest listing run once under strace, shared by the tests below.
const Trace& largestListingTrace() {
  static const Trace trace = [] {
    Trace t;
    TempDir drive;
    TempDir spool;
    writeFile(drive.file("1987CKBK.DAT"), tools::largeCheckbook(LARGEST_FILE_BYTES));
    const std::string traceFile = spool.file("trace.txt");
    const std::string wrapper = spool.file("traced");
    writeFile(wrapper, "#!/bin/sh\nexec strace -f -s 0 -e trace=openat,close,write,pread64 -o '" +
                           traceFile + "' '" + testkit::binaryPath() + "'\n");
    EXPECT_EQ(std::system(("chmod +x '" + wrapper + "'").c_str()), 0);
    testkit::RunOptions options;
    options.program = wrapper;
    options.input = "1987\nA\n";
    options.env = {{"BOOKLIST_DRIVE_A", drive.path()},
                   {"BOOKLIST_LPT1", spool.file("printer.prn")},
                   // The leak checker of a sanitizer build cannot run under ptrace.
                   {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.workDir = spool.path();
    options.timeoutSeconds = 240;
    const testkit::RunResult run = testkit::runProcess(options);
    t.exitStatus = run.exitStatus;
    t.errors = run.errors;
    parseTrace(readFile(traceFile), t);
    t.listing = readFile(spool.file("printer.prn"));
    return t;
  }();
  return trace;
}

class LargestListingIo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!straceInstalled()) GTEST_SKIP() << "strace is not installed: system calls not counted";
    ASSERT_EQ(largestListingTrace().exitStatus, 0) << largestListingTrace().errors;
  }
};

TEST_F(LargestListingIo, ReadsEveryRecordOnceWith128Bytes) {
  const std::vector<TracedCall>& reads = largestListingTrace().yearFileReads;
  ASSERT_EQ(static_cast<long>(reads.size()), RECORDS);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    ASSERT_EQ(reads[i].size, 128) << "read " << i;
    ASSERT_EQ(reads[i].offset, static_cast<long>(i) * 128) << "read " << i;
    ASSERT_EQ(reads[i].result, 128) << "read " << i;
  }
}

TEST_F(LargestListingIo, GathersPrinterBytesIntoFewWrites) {
  const Trace& trace = largestListingTrace();
  ASSERT_FALSE(trace.printerWrites.empty());
  long delivered = 0;
  for (const TracedCall& write : trace.printerWrites) {
    ASSERT_LE(write.size, 64 * 1024);
    ASSERT_EQ(write.result, write.size) << "a short write to a regular file";
    delivered += write.result;
  }
  EXPECT_EQ(delivered, static_cast<long>(trace.listing.size()));
  // Far below: at least ten layout operations per write request.
  EXPECT_LE(static_cast<long>(trace.printerWrites.size()) * 10, LAYOUT_OPERATIONS)
      << trace.printerWrites.size() << " writes for " << LAYOUT_OPERATIONS << " operations";
}

// A run that ends at the year question (an empty answer, the printer left unset) traced
// whole: the opening screen goes out in one write request before the first read of
// standard input, and no `lp` is looked for on the PATH, since nothing is printed; nor is
// the working directory before the answer.
TEST(StartUpIo, OpeningScreenInOneWriteAndNoSpoolerLookup) {
  if (!straceInstalled()) GTEST_SKIP() << "strace is not installed: system calls not counted";
  TempDir dir;
  const std::string traceFile = dir.file("trace.txt");
  const std::string wrapper = dir.file("traced");
  writeFile(wrapper, "#!/bin/sh\nexec strace -f -s 256 -o '" + traceFile + "' '" +
                         testkit::binaryPath() + "'\n");
  ASSERT_EQ(std::system(("chmod +x '" + wrapper + "'").c_str()), 0);
  testkit::RunOptions options;
  options.program = wrapper;
  options.input = "\n";
  options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  options.workDir = dir.path();
  const testkit::RunResult run = testkit::runProcess(options);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  ASSERT_NE(run.output.find("WHAT YEAR PLEASE ? "), std::string::npos) << run.output;

  std::istringstream lines(readFile(traceFile));
  std::string line;
  int writesBeforeRead = 0;
  bool readSeen = false;
  std::vector<std::string> spoolerLookups;
  std::vector<std::string> lookupsBeforeRead;  // the working directory is resolved later
  while (std::getline(lines, line)) {
    // With -f every line starts with the process id, padded with blanks to a width.
    const std::size_t start = line.find_first_not_of(' ', line.find(' '));
    if (start == std::string::npos) continue;
    const std::string call = line.substr(start);
    if (call.rfind("read(0,", 0) == 0) readSeen = true;
    if (call.rfind("write(1,", 0) == 0 && !readSeen) ++writesBeforeRead;
    if (call.rfind("getcwd(", 0) == 0 && !readSeen) lookupsBeforeRead.push_back(call);
    if (call.find("/lp\"") != std::string::npos) spoolerLookups.push_back(call);
  }
  EXPECT_TRUE(readSeen);
  EXPECT_EQ(writesBeforeRead, 1);
  EXPECT_TRUE(spoolerLookups.empty()) << spoolerLookups.front();
  EXPECT_TRUE(lookupsBeforeRead.empty()) << lookupsBeforeRead.front();
}

}  // namespace
}  // namespace booklist
