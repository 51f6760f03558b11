// The year file reader: the open's access fallback and creation against a scripted file
// system, and records, creation and refusals on real files.
#include "yearfile/year_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <vector>

#include "errors/run_error.h"
#include "host/files/file_system_fake.h"
#include "support/process.h"
#include "support/raised_error.h"

namespace booklist {
namespace {

using testkit::FakeFileSystem;
using testkit::raisedError;
using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

// Plays a script of answers to the reader's open requests and compares the exact requests it
// makes. Only opens use up an answer: "creates the missing file" lists two answers for three
// requests, because the create takes none. After a creation the reader retries the access that
// found the file missing, so in "creates once only" the sequence is rw, w, create, w, and a second
// missing answer ends in FILE_NOT_FOUND.
TEST(YearFileOpen, AccessFallbackAndCreation) {
  using A = OpenAnswer;
  const std::string rw = "open rw A:\\1987CKBK.DAT", w = "open w A:\\1987CKBK.DAT",
                    r = "open r A:\\1987CKBK.DAT", create = "create A:\\1987CKBK.DAT";
  const struct {
    const char* what;
    std::deque<OpenAnswer> answers;
    std::vector<std::string> requests;  // after the current directory of A
    std::optional<ErrorNumber> error;
  } cases[] = {
      {"opens read-write", {A::OPENED}, {rw}, std::nullopt},
      {"falls back to write-only", {A::ACCESS_REFUSED, A::OPENED}, {rw, w}, std::nullopt},
      {"falls back to read-only",
       {A::ACCESS_REFUSED, A::ACCESS_REFUSED, A::OPENED},
       {rw, w, r},
       std::nullopt},
      {"refused every access",
       {A::ACCESS_REFUSED, A::ACCESS_REFUSED, A::ACCESS_REFUSED},
       {rw, w, r},
       PATH_FILE_ACCESS_ERROR},
      {"creates the missing file", {A::FILE_MISSING, A::OPENED}, {rw, create, rw}, std::nullopt},
      {"still missing after creation",
       {A::FILE_MISSING, A::FILE_MISSING},
       {rw, create, rw},
       FILE_NOT_FOUND},
      {"created, then read-only",
       {A::FILE_MISSING, A::ACCESS_REFUSED, A::ACCESS_REFUSED, A::OPENED},
       {rw, create, rw, w, r},
       std::nullopt},
      {"creates once only",
       {A::ACCESS_REFUSED, A::FILE_MISSING, A::FILE_MISSING},
       {rw, w, create, w},
       FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    FakeFileSystem fs;
    fs.answers = c.answers;
    YearFile file(fs);
    // raisedError gives nothing when the open succeeds, so one comparison covers both the cases
    // that open and those that must fail.
    EXPECT_EQ(raisedError([&] { file.open("A:1987CKBK.DAT"); }), c.error) << c.what;
    // The name has no backslash after the drive, so A's current directory is asked for before the
    // first open.
    std::vector<std::string> expected{"directory A"};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(fs.requests, expected) << c.what;
    EXPECT_EQ(file.isOpen(), !c.error) << c.what;
    // An answer left over would mean that the reader gave up before it had tried each access in
    // the script.
    EXPECT_TRUE(fs.answers.empty()) << c.what;
  }
}

// SCRN is a valid device name when resolved, but it can't serve as a year file, so the open itself
// refuses it with BAD_FILE_MODE.
TEST(YearFileOpen, RefusedNamesAndDevicesTouchNoFile) {
  const struct {
    const char* name;
    ErrorNumber error;
  } cases[] = {
      {"SCRN:1987CKBK.DAT", BAD_FILE_MODE},      {"KYBD:1987CKBK.DAT", BAD_FILE_MODE},
      {"PIPE:1987CKBK.DAT", DEVICE_UNAVAILABLE}, {"A::1987CKBK.DAT", BAD_FILE_NAME},
      {"A:19870CKBK.DAT", BAD_FILE_NAME},        {"Q:1987CKBK.DAT", DEVICE_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    FakeFileSystem fs;
    YearFile file(fs);
    EXPECT_EQ(raisedError([&] { file.open(c.name); }), c.error) << c.name;
    EXPECT_FALSE(file.isOpen()) << c.name;
    for (const std::string& request : fs.requests) {
      // A directory query is allowed, since a name such as Q:1987CKBK.DAT is refused only after
      // asking for that drive's directory. An open or create request is not.
      EXPECT_TRUE(request.starts_with("directory")) << c.name << ": " << request;
    }
  }
}

TEST(YearFileClose, QuietWhenNotOpenAndClosesOnce) {
  FakeFileSystem fs;
  YearFile file(fs);
  EXPECT_EQ(raisedError([&] { file.close(); }), std::nullopt);
  fs.answers = {OpenAnswer::OPENED};
  file.open("A:1987CKBK.DAT");
  file.close();
  EXPECT_EQ(raisedError([&] { file.close(); }), std::nullopt);
  // Of the three calls to close, only the one made while the file was open may reach the file
  // system.
  EXPECT_EQ(std::count(fs.requests.begin(), fs.requests.end(), "close 7"), 1);
  EXPECT_FALSE(file.isOpen());
}

// Record `n` of a test file: every byte holds n, and its offset in the record follows.
std::string recordBytes(int n) {
  std::string r(RECORD_LENGTH, static_cast<char>(n));
  r[1] = static_cast<char>(n);
  return r;
}

// Real files in a temporary directory that is every drive's root. Every year file written
// by a test must have the same bytes and modification time when the test ends.
class YearFileOnDisk : public ::testing::Test {
 protected:
  // Closes first, so that anything written as late as the close would still show in the
  // comparison. The close is harmless in tests that have already closed the file or never opened
  // it.
  void TearDown() override {
    file.close();
    for (const auto& [path, bytes, modified] : watched) {
      EXPECT_EQ(readFile(path), bytes) << path;
      EXPECT_EQ(modificationTime(path), modified) << path;
    }
  }

  void writeYearFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    writeFile(path, bytes);
    // A time well in the past makes any later write visible: it would set the present time, even
    // if it wrote back the same bytes.
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The time is read back rather than taken from the constant, so the comparison holds whatever
    // precision the file system stores.
    watched.push_back({path, bytes, modificationTime(path)});
  }

  // The time in nanoseconds as one integer, or -1 when the file can't be examined, so a year file
  // that has vanished fails the comparison in TearDown.
  static std::int64_t modificationTime(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return -1;
    return static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Watched {
    std::string path;
    std::string bytes;
    std::int64_t modified;
  };
  // The order of these members matters: `fs` is built from the path of `dir`, and `file` keeps to
  // `*fs`. Destruction runs in reverse, so the directory is removed last.
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makePosixFileSystem(DriveRoots{}, dir.path());
  YearFile file{*fs};
  std::vector<Watched> watched;
};

// A record may lie partly or wholly past the end of the file: with 200 bytes, record 2 starts at
// 128 and gets 72 from the file. The last case is the highest valid record, 2147483647 / 128 + 1 =
// 16777216; it starts at 2147483520, and its last byte is at offset 2147483647.
TEST_F(YearFileOnDisk, ReadsRecordsAndZeroFillsPastTheEnd) {
  const struct {
    std::size_t fileLength;
    std::int32_t record;
    std::size_t fromFile;  // bytes of the record that come from the file; the rest are zero
  } cases[] = {
      {256, 1, 128}, {256, 2, 128},
      {200, 2, 72},  {150, 2, 22},
      {150, 3, 0},   {0, 1, 0},
      {256, 5, 0},   {256, std::numeric_limits<std::int32_t>::max() / RECORD_LENGTH + 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.fileLength) + " bytes, record " +
                 std::to_string(c.record));
    const std::string bytes = (recordBytes(1) + recordBytes(2)).substr(0, c.fileLength);
    writeYearFile("1987CKBK.DAT", bytes);
    file.open("A:1987CKBK.DAT");
    EXPECT_EQ(file.lengthInBytes(), static_cast<std::int32_t>(c.fileLength));
    const CheckRecord& r = file.readRecord(c.record);
    std::string expected(RECORD_LENGTH, '\0');
    const std::size_t start = static_cast<std::size_t>(c.record - 1) * RECORD_LENGTH;
    // The guard is needed because substr throws when the start is past the end, as for record 3 of
    // the 150-byte file, which starts at 256.
    if (c.fromFile > 0) expected.replace(0, c.fromFile, bytes.substr(start, c.fromFile));
    EXPECT_EQ(std::string(r.bytes.data(), r.bytes.size()), expected);
    file.close();
    watched.clear();  // the next case rewrites the file
    // With the list cleared, TearDown no longer checks this file, so its bytes are compared here.
    EXPECT_EQ(readFile(dir.file("1987CKBK.DAT")), bytes);
  }
}

TEST_F(YearFileOnDisk, A150ByteFileReadAsRecordTwo) {
  std::string bytes = recordBytes(1) + std::string(22, 'r');
  // The check number is stored low byte first: 0x39, 0x30 is 0x3039, or 12345.
  bytes[128] = '\x39';
  bytes[129] = '\x30';
  writeYearFile("1987CKBK.DAT", bytes);
  file.open("A:1987CKBK.DAT");
  const CheckRecord& r = file.readRecord(2);
  EXPECT_EQ(r.checkNumber(), 12345);
  EXPECT_EQ(r.month(), "rrrrrr");
  // The file supplies bytes 0 to 21 of this record, and this field starts at byte 11, so 11 of its
  // 15 bytes are real and 4 are zero. The fields checked after it lie wholly in the zero fill.
  EXPECT_EQ(r.record(), std::string(11, 'r') + std::string(4, '\0'));
  EXPECT_EQ(r.comment(), std::string(15, '\0'));
  EXPECT_EQ(r.amountValue(), 0.0f);
  EXPECT_EQ(r.cancelledCode(), 0);
}

TEST_F(YearFileOnDisk, BadRecordNumbers) {
  writeYearFile("1987CKBK.DAT", recordBytes(1));
  file.open("A:1987CKBK.DAT");
  // max / 128 + 2 is 16777217, the first record whose start, 2147483648, no longer fits in 32
  // signed bits.
  for (const std::int32_t n : {0, -5, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max() / RECORD_LENGTH + 2,
                               std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(raisedError([&] { file.readRecord(n); }), BAD_RECORD_NUMBER) << "record " << n;
  }
  // A refused number leaves the file open and readable. Both bytes of the check number are 1,
  // hence 0x0101.
  EXPECT_EQ(file.readRecord(1).checkNumber(), 0x0101);
}

// Asking for the length must not disturb which record is read next; the last read also goes
// backwards, to show that records are found by number and not by position.
TEST_F(YearFileOnDisk, LengthBetweenReadsMovesNothing) {
  writeYearFile("1987CKBK.DAT", recordBytes(1) + recordBytes(2) + recordBytes(3));
  file.open("A:1987CKBK.DAT");
  EXPECT_EQ(file.readRecord(1).bytes[0], 1);
  EXPECT_EQ(file.lengthInBytes(), 3 * RECORD_LENGTH);
  EXPECT_EQ(file.readRecord(2).bytes[0], 2);
  EXPECT_EQ(file.lengthInBytes(), 3 * RECORD_LENGTH);
  EXPECT_EQ(file.readRecord(3).bytes[0], 3);
  EXPECT_EQ(file.readRecord(2).bytes[0], 2);
}

TEST_F(YearFileOnDisk, MissingFileIsCreatedEmptyUnderTheUpperCaseName) {
  // The mask belongs to the whole process, so it is set just around the open that creates the file
  // and then put back.
  const mode_t before = umask(027);
  file.open("a:1987ckbk.dat");
  umask(before);
  EXPECT_EQ(file.lengthInBytes(), 0);
  file.close();
  EXPECT_EQ(entries(), std::vector<std::string>{"1987CKBK.DAT"});
  EXPECT_EQ(readFile(dir.file("1987CKBK.DAT")), "");
  struct stat s {};
  ASSERT_EQ(stat(dir.file("1987CKBK.DAT").c_str(), &s), 0);
  // Read and write for all, 0666, less the mask 027 leaves 0640.
  EXPECT_EQ(s.st_mode & 07777, 0640u);
  // It stays, and the next open finds it.
  file.open("A:1987CKBK.DAT");
  EXPECT_EQ(entries(), std::vector<std::string>{"1987CKBK.DAT"});
}

// The file keeps its lower-case name on disk; a reader that missed it would create an empty
// upper-case one beside it.
TEST_F(YearFileOnDisk, LowerCaseYearFileIsFoundNotDuplicated) {
  writeYearFile("1987ckbk.dat", recordBytes(1) + recordBytes(2));
  file.open("A:1987CKBK.DAT");
  EXPECT_EQ(file.lengthInBytes(), 2 * RECORD_LENGTH);
  EXPECT_EQ(file.readRecord(2).bytes[0], 2);
  file.close();
  EXPECT_EQ(entries(), std::vector<std::string>{"1987ckbk.dat"});
}

TEST_F(YearFileOnDisk, RefusalsCreateNothing) {
  std::filesystem::create_directory(dir.file("sub"));
  DriveRoots onlyA;
  // Index 0 is drive A. Once a root is given, the drives without one don't exist, whereas with no
  // roots at all each drive falls back to the directory passed as second argument.
  onlyA[0] = dir.path();
  DriveRoots missingRoot;
  missingRoot[0] = dir.file("gone");
  const struct {
    DriveRoots roots;
    const char* name;
    ErrorNumber error;
  } cases[] = {
      {DriveRoots{}, "A:1987\\XCKBK.DAT", PATH_NOT_FOUND},  // no directory 1987
      {DriveRoots{}, "A:GONE\\1987CKBK.DAT", PATH_NOT_FOUND},
      {onlyA, "B:1987CKBK.DAT", DEVICE_UNAVAILABLE},  // B is not a drive
      {onlyA, "B:\\1987CKBK.DAT", DEVICE_UNAVAILABLE},
      {missingRoot, "A:1987CKBK.DAT", DISK_NOT_READY},    // its current directory
      {missingRoot, "A:\\1987CKBK.DAT", DISK_NOT_READY},  // the open itself
      {DriveRoots{}, "A:19870CKBK.DAT", BAD_FILE_NAME},
      {DriveRoots{}, "SCRN:1987CKBK.DAT", BAD_FILE_MODE},
  };
  for (const auto& c : cases) {
    auto host = makePosixFileSystem(c.roots, dir.path());
    YearFile year(*host);
    EXPECT_EQ(raisedError([&] { year.open(c.name); }), c.error) << c.name;
    EXPECT_FALSE(year.isOpen()) << c.name;
    // The directory made at the start must remain the sole entry, so neither a year file nor a
    // missing directory was created on the way to the refusal.
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"}) << c.name;
  }
}

// As an unprivileged user, so that the file's permissions are enforced.
TEST_F(YearFileOnDisk, ReadOnlyYearFileStillLists) {
  writeYearFile("1987CKBK.DAT", recordBytes(1) + recordBytes(2));
  // Changing permissions leaves the modification time alone, so the check in TearDown still holds.
  ASSERT_EQ(chmod(dir.file("1987CKBK.DAT").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  constexpr int CANNOT_DROP = 200, CANNOT_REACH = 201, WRITABLE = 202;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root ignores file permissions, so the child gives up its rights. The group goes first,
    // because after setuid it would no longer be allowed to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(CANNOT_DROP);
    if (access(dir.path().c_str(), R_OK | X_OK) != 0) _exit(CANNOT_REACH);
    // Tests whether the permissions really bind: if the file still opens for writing, the fallback
    // to read-only would not be exercised.
    if (::open(dir.file("1987CKBK.DAT").c_str(), O_RDWR) >= 0) _exit(WRITABLE);
    constexpr int WRONG_LENGTH = 1, WRONG_RECORDS = 2;
    int failed = 0;
    const auto error = raisedError([&] {
      auto host = makePosixFileSystem(DriveRoots{}, dir.path());
      YearFile year(*host);
      year.open("A:1987CKBK.DAT");
      if (year.lengthInBytes() != 2 * RECORD_LENGTH) {
        failed = WRONG_LENGTH;
      } else if (year.readRecord(1).bytes[0] != 1 || year.readRecord(2).bytes[0] != 2) {
        failed = WRONG_RECORDS;
      }
      year.close();
    });
    // The child reports through its exit status, since expectations failing here would not reach
    // the parent. _exit also skips the destructors, which would otherwise remove the directory the
    // parent still uses.
    _exit(error ? numberValue(*error) : failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == CANNOT_DROP || code == CANNOT_REACH || code == WRITABLE) {
    GTEST_SKIP() << "no unprivileged user that the file's permissions bind (" << code << ")";
  }
  EXPECT_EQ(code, 0) << "error number in the child";
}

}  // namespace
}  // namespace booklist
