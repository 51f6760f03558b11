// The host's drives and files: roots from the environment, current drive and directory,
// case-insensitive lookup, links that would lead out of a drive, and what cannot be opened.
#include "host/files/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "host/process/process_fake.h"
#include "host/process/process_host.h"
#include "support/process.h"
#include "support/raised_error.h"

namespace booklist {
namespace {

using testkit::raisedError;
using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;
namespace fs = std::filesystem;

// Each root goes in the slot of its letter counted from 'A', so 'C' fills slot 2. Letters must be
// capitals, as 'b' would give 33 and nothing here checks the range. Slots not named keep their
// default, which the tests use as a drive that does not exist.
DriveRoots rootsOf(std::initializer_list<std::pair<char, std::string>> drives) {
  DriveRoots roots;
  for (const auto& [letter, root] : drives)
    roots[static_cast<std::size_t>(letter - 'A')] = root;
  return roots;
}

// The whole content of the file a full path opens read-only, or the error number.
std::string contentAt(FileSystem& host, const std::string& path) {
  FileHandle file;
  std::string content;
  // One guard surrounds the open, the length, the read and the close, so an error from whichever
  // comes first ends the sequence and is reported the same way.
  const auto error = raisedError([&] {
    if (host.open(path, FileAccess::READ_ONLY, file) != OpenAnswer::OPENED) {
      // An open that answers something other than OPENED without raising. The tables below rely on
      // this being distinct from an error number.
      content = "missing";
      return;
    }
    content.resize(static_cast<std::size_t>(host.length(file)));
    // The first resize gives the read a buffer of the reported length; this one cuts the string to
    // the bytes really read, so a short read shows as shorter content.
    content.resize(host.readAt(file, 0, content));
    host.close(file);
  });
  // An error wins over whatever content was gathered before it.
  return error ? "error " + std::to_string(numberValue(*error)) : content;
}

// The current drive is the one whose root holds the working directory, and its current directory
// is the rest of that path with backslashes and no leading one: b/Data/checks under root b gives
// drive B and "Data\checks". Other drives that exist stand at their root. The letter asked for may
// be small, as 'b' shows.
TEST(PosixFileSystem, CurrentDriveAndDirectory) {
  TempDir dir;
  fs::create_directories(dir.file("b/Data/checks"));
  fs::create_directories(dir.file("elsewhere"));
  const std::string a = dir.file("a"), b = dir.file("b");
  fs::create_directory(a);
  const struct {
    DriveRoots roots;
    std::string workingDirectory;
    char currentDrive;
    std::vector<std::pair<char, std::optional<std::string>>> directories;
  } cases[] = {
      {rootsOf({{'A', a}, {'B', b}}),
       dir.file("b/Data/checks"),
       'B',
       {{'B', "Data\\checks"}, {'A', ""}, {'C', std::nullopt}, {'b', "Data\\checks"}}},
      {rootsOf({{'C', a}, {'D', b}}), b, 'D', {{'D', ""}, {'A', std::nullopt}}},
      // Outside every root: the first drive that exists, on its root.
      {rootsOf({{'C', a}, {'D', b}}), dir.file("elsewhere"), 'C', {{'C', ""}, {'D', ""}}},
      // A root given with a trailing separator and a link-free detour.
      {rootsOf({{'E', b + "/Data/../"}}), dir.file("b/Data"), 'E', {{'E', "Data"}}},
      // No roots: every letter is the working directory.
      {DriveRoots{}, dir.file("b/Data"), 'A', {{'A', ""}, {'Z', ""}, {'1', std::nullopt}}},
  };
  for (const auto& c : cases) {
    // The working directory is passed in, so no case has to change that of the test process.
    auto host = makePosixFileSystem(c.roots, c.workingDirectory);
    EXPECT_EQ(host->currentDrive(), c.currentDrive) << c.workingDirectory;
    for (const auto& [drive, directory] : c.directories) {
      // Comparing optionals keeps two answers apart: "" is a drive standing at its root, nullopt
      // is a letter with no drive.
      EXPECT_EQ(host->currentDirectory(drive), directory) << c.workingDirectory << " " << drive;
    }
  }
}

// A root that is missing, or is a plain file, does not stop the host from being made; the error
// comes with each request that needs the drive. The open is checked through contentAt, hence by
// number.
TEST(PosixFileSystem, DriveThatIsNotReady) {
  TempDir dir;
  writeFile(dir.file("plain"), "");
  for (const std::string& root : {dir.file("gone"), dir.file("plain")}) {
    auto host = makePosixFileSystem(rootsOf({{'A', root}}), dir.path());
    EXPECT_EQ(raisedError([&] { host->currentDirectory('A'); }), DISK_NOT_READY) << root;
    EXPECT_EQ(contentAt(*host, "A:\\1987CKBK.DAT"), "error 71") << root;
    EXPECT_EQ(raisedError([&] { host->create("A:\\1987CKBK.DAT"); }), DISK_NOT_READY) << root;
  }
}

// An exact name wins; otherwise the first match in byte order is taken. For 1988CKBK.DAT the two
// candidates differ at the fifth character, and 'C' (0x43) sorts before 'c' (0x63). A missing last
// component is only "missing", whereas a missing or unusable directory on the way is error 76. The
// test needs a case-sensitive file system, since it writes names that differ in case alone.
TEST(PosixFileSystem, LooksUpEveryComponentIgnoringCase) {
  TempDir dir;
  fs::create_directories(dir.file("data/Sub"));
  writeFile(dir.file("1987CKBK.DAT"), "exact");
  writeFile(dir.file("1987ckbk.dat"), "lower");
  writeFile(dir.file("1988cKBK.dat"), "c small");
  writeFile(dir.file("1988Ckbk.dat"), "C capital");  // first in byte order
  writeFile(dir.file("data/Sub/1989ckbk.dat"), "below");
  writeFile(dir.file("plain"), "");
  // Without roots every letter leads to the temporary directory. Error 68 is thus left for '1',
  // which is no letter, and for a path with no drive at all.
  auto host = makePosixFileSystem(DriveRoots{}, dir.path());
  const struct {
    const char* path;
    const char* content;
  } cases[] = {
      {"A:\\1987CKBK.DAT", "exact"},
      {"A:\\1987ckbk.dat", "lower"},
      {"A:\\1988CKBK.DAT", "C capital"},
      {"A:\\DATA\\SUB\\1989CKBK.DAT", "below"},
      {"A:/DATA/SUB\\1989CKBK.DAT", "below"},
      {"A:\\\\DATA\\\\SUB\\1989CKBK.DAT", "below"},
      {"A:\\1990CKBK.DAT", "missing"},
      {"A:\\NODIR\\1989CKBK.DAT", "error 76"},
      {"A:\\PLAIN\\1989CKBK.DAT", "error 76"},  // not a directory
      {"A:\\DATA\\..\\1987CKBK.DAT", "error 76"},
      {"A:\\DATA", "error 75"},  // a directory is no year file
      {"A:\\DATA\\", "error 75"},
      {"1:\\1987CKBK.DAT", "error 68"},
      {"1987CKBK.DAT", "error 68"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contentAt(*host, c.path), c.content) << c.path;
}

// The drive's root is a subdirectory so that "../outside" really leads out of it to existing
// files; following a link would yield "secret" instead of an error. A link used as a directory
// gives 76, a link as the file itself 75.
TEST(PosixFileSystem, LinksBelowTheRootAreNotFollowed) {
  TempDir dir;
  fs::create_directories(dir.file("root"));
  fs::create_directories(dir.file("outside"));
  writeFile(dir.file("outside/1987CKBK.DAT"), "secret");
  fs::create_directory_symlink("../outside", dir.file("root/LINK"));
  fs::create_symlink("../outside/1987CKBK.DAT", dir.file("root/1987CKBK.DAT"));
  fs::create_symlink("../outside/1988CKBK.DAT", dir.file("root/1988CKBK.DAT"));  // dangling
  auto host = makePosixFileSystem(rootsOf({{'A', dir.file("root")}}), dir.path());
  EXPECT_EQ(contentAt(*host, "A:\\LINK\\1987CKBK.DAT"), "error 76");
  EXPECT_EQ(contentAt(*host, "A:\\1987CKBK.DAT"), "error 75");
  // A plain creating open follows a dangling link and makes its target. Here the link counts as an
  // existing entry: nothing is raised, and the next check shows that nothing appeared outside.
  EXPECT_EQ(raisedError([&] { host->create("A:\\1988CKBK.DAT"); }), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.file("outside/1988CKBK.DAT")));
  EXPECT_EQ(readFile(dir.file("outside/1987CKBK.DAT")), "secret");
}

TEST(PosixFileSystem, OnlyRegularFilesOpen) {
  TempDir dir;
  // No process holds the other end of this FIFO, so an ordinary blocking open for reading only or
  // writing only would wait forever. If the host opened it that way, the test would hang rather
  // than fail.
  ASSERT_EQ(mkfifo(dir.file("1987CKBK.DAT").c_str(), 0600), 0);
  fs::create_directory(dir.file("1988CKBK.DAT"));
  auto host = makePosixFileSystem(DriveRoots{}, dir.path());
  for (const FileAccess access :
       {FileAccess::READ_WRITE, FileAccess::WRITE_ONLY, FileAccess::READ_ONLY}) {
    for (const char* path : {"A:\\1987CKBK.DAT", "A:\\1988CKBK.DAT"}) {
      FileHandle file;
      EXPECT_EQ(raisedError([&] { host->open(path, access, file); }), PATH_FILE_ACCESS_ERROR)
          << path << " access " << static_cast<int>(access);
    }
  }
}

// The existence check ignores case like the lookup does: 1987ckbk.dat already answers to
// 1987CKBK.DAT, so create neither adds a second spelling nor empties the first. A missing parent
// directory is still an error.
TEST(PosixFileSystem, CreateLeavesAnExistingFileAlone) {
  TempDir dir;
  writeFile(dir.file("1987ckbk.dat"), "kept");
  auto host = makePosixFileSystem(DriveRoots{}, dir.path());
  host->create("A:\\1987CKBK.DAT");
  EXPECT_FALSE(fs::exists(dir.file("1987CKBK.DAT")));
  EXPECT_EQ(readFile(dir.file("1987ckbk.dat")), "kept");
  EXPECT_EQ(raisedError([&] { host->create("A:\\NODIR\\1987CKBK.DAT"); }), PATH_NOT_FOUND);
}

// The cause of a request's failure; empty when it raises none.
std::string raisedCause(const std::function<void()>& call) {
  // Only RunEnd is turned into text; another exception passes through and fails the test.
  try {
    call();
  } catch (const RunEnd& end) {
    return end.cause;
  }
  return {};
}

// Listing the directory takes a descriptor of its own, which is counted too. The result is
// therefore meaningful only as a difference between two calls.
std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST(PosixFileSystem, EachOpenFileKeepsItsOwnCause) {
  TempDir dir;
  writeFile(dir.file("1987CKBK.DAT"), "records");
  // The process's own memory reads as an I/O error at address 0.
  auto host = makePosixFileSystem(rootsOf({{'A', "/proc/self"}, {'B', dir.path()}}), dir.path());
  FileHandle memory, yearFile;
  // The root /proc/self is itself a link, which is allowed because only links below a root are
  // refused. The lookup finds "mem", yet the cause expected below spells the name as it was asked
  // for, MEM.
  ASSERT_EQ(host->open("A:\\MEM", FileAccess::READ_ONLY, memory), OpenAnswer::OPENED);
  ASSERT_EQ(host->open("B:\\1987CKBK.DAT", FileAccess::READ_ONLY, yearFile), OpenAnswer::OPENED);
  char byte = 0;
  EXPECT_EQ(raisedCause([&] {
              host->readAt(memory, 0, {&byte, 1});
            }),
            "drive A: /proc/self/MEM: Input/output error");
  // The same host reads the other file right after the failure, so one handle's error must not
  // stick to the next request.
  EXPECT_EQ(host->readAt(yearFile, 0, {&byte, 1}), 1U);
  EXPECT_EQ(byte, 'r');
}

TEST(PosixFileSystem, AHandleThatIsNotOpenIsRefused) {
  TempDir dir;
  writeFile(dir.file("1987CKBK.DAT"), "records");
  auto host = makePosixFileSystem(DriveRoots{}, dir.path());
  FileHandle closed;
  ASSERT_EQ(host->open("A:\\1987CKBK.DAT", FileAccess::READ_ONLY, closed), OpenAnswer::OPENED);
  host->close(closed);
  char byte = 0;
  // Three ways of not being open: closed a moment ago, never filled in by an open, and an id made
  // up by the caller. The cause names the id; for the other requests it is enough that they raise.
  for (const FileHandle file : {closed, FileHandle{}, FileHandle{7}}) {
    const std::string name = "file handle " + std::to_string(file.id);
    EXPECT_EQ(raisedCause([&] {
                host->readAt(file, 0, {&byte, 1});
              }),
              name + ": Bad file descriptor");
    EXPECT_NE(raisedError([&] { host->length(file); }), std::nullopt) << name;
    EXPECT_NE(raisedError([&] { host->identity(file); }), std::nullopt) << name;
    EXPECT_NE(raisedError([&] { host->close(file); }), std::nullopt) << name;
  }
}

TEST(PosixFileSystem, ItsEndClosesTheFilesStillOpen) {
  TempDir dir;
  writeFile(dir.file("1987CKBK.DAT"), "");
  writeFile(dir.file("1988CKBK.DAT"), "");
  // Taken before the host is made, so the count after both opens also shows that the host holds no
  // descriptor beyond one for each open file.
  const std::size_t before = openDescriptorCount();
  auto host = makePosixFileSystem(DriveRoots{}, dir.path());
  FileHandle first, second;
  ASSERT_EQ(host->open("A:\\1987CKBK.DAT", FileAccess::READ_WRITE, first), OpenAnswer::OPENED);
  ASSERT_EQ(host->open("A:\\1988CKBK.DAT", FileAccess::READ_ONLY, second), OpenAnswer::OPENED);
  EXPECT_EQ(openDescriptorCount(), before + 2);
  // Neither handle was closed, so destroying the host is what must bring the count back.
  host.reset();
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(MakeHostFileSystem, DrivesFromTheEnvironment) {
  TempDir dir;
  testkit::FakeProcess process;
  process.variables = {{"BOOKLIST_DRIVE_C", dir.path()}};
  auto host = makeHostFileSystem(process);
  // C is the only drive configured, so it is the current one wherever the working directory lies.
  EXPECT_EQ(host->currentDrive(), 'C');
  EXPECT_EQ(host->currentDirectory('C'), "");
  EXPECT_EQ(host->currentDirectory('A'), std::nullopt);
  // No variables means no roots, and so every letter exists. The process is a temporary gone after
  // this statement, while the host is still used on the next line.
  auto everyLetter = makeHostFileSystem(testkit::FakeProcess{});
  EXPECT_EQ(everyLetter->currentDirectory('Q'), "");
}

}  // namespace
}  // namespace booklist
