// Input the program cannot read ends with its cause on standard error: a year file the
// user may not read, and standard input that is a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/checkbook_run.h"
#include "support/tmux.h"

namespace booklist::testkit {
namespace {

constexpr char ANSWERS[] = "1987\nA\n";

TEST(UnreadableInput, AYearFileTheUserMayNotReadIsRefusedWithItsCause) {
  const std::string bytes(128, 'x');
  Checkbook book(&bytes);
  ASSERT_EQ(chmod(book.yearFile.c_str(), 0600), 0);
  // Root reads every file, so as root the program runs as nobody, to whom the root-owned
  // file is closed; the folders on the way must then be open to nobody.
  std::string asUser;
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(book.drive.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(book.spool.path().c_str(), 0777), 0);
    asUser = "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups ";
  } else {
    ASSERT_EQ(chmod(book.yearFile.c_str(), 0200), 0);
  }
  const FileStamp before = FileStamp::of(book.yearFile);
  const RunResult r =
      runShell("cd " + quoted(book.spool.path()) + " && printf '1987\\nA\\n' | " + asUser +
                   quoted(binaryPath()),
               {{"BOOKLIST_DRIVE_A", book.drive.path()}, {"BOOKLIST_LPT1", book.printer}});
  EXPECT_EQ(r.exitStatus, 75) << r.output << r.errors;
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Path/File access error", "0010"));
  EXPECT_EQ(r.errors,
            "booklist: drive A: " + book.drive.path() + "/1987CKBK.DAT: Permission denied\n");
  chmod(book.yearFile.c_str(), 0600);
  EXPECT_TRUE(FileStamp::of(book.yearFile) == before);
  EXPECT_FALSE(fileExists(book.printer));
}

TEST(UnreadableInput, StandardInputThatIsADirectoryEndsWithItsCause) {
  Checkbook book(nullptr);
  const RunResult r = runShell(quoted(binaryPath()) + " <" + quoted(book.drive.path()),
                               {{"BOOKLIST_DRIVE_A", book.drive.path()}});
  EXPECT_EQ(r.exitStatus, 62);
  EXPECT_TRUE(r.output.ends_with(report("Input past end of file", "0008"))) << r.output;
  EXPECT_EQ(r.errors, "booklist: standard input: Is a directory\n");
}

}  // namespace
}  // namespace booklist::testkit
