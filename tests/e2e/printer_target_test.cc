// Printer targets end to end: the host's cause of a failure on standard error, a file-size
// limit, the names of pdf: targets, signals that must not fail a printer request, and a
// printer on a terminal line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "checkbook_generator.h"
#include "host/pdf_module.h"
#include "support/checkbook_run.h"

namespace booklist {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr char ANSWERS[] = "1987\nA\n";
constexpr char PAGES_STEP[] = "0013";

bool pdfBuild() {
  return fileExists(fs::path(binaryPath()).replace_filename(PDF_MODULE_FILE).string());
}

std::string exampleBytes() {
  return tools::yearFileBytes(tools::exampleCheckbook());
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each host cause of a failure: standard output is the report alone, as it always was,
// and one line on standard error says what the host said.
TEST(PrinterCause, OneLineOnStandardErrorAndTheReportUnchanged) {
  const std::string bytes = exampleBytes();
  const struct {
    const char* what;
    std::map<std::string, std::string> env;  // $SPOOL and $DRIVE stand for the folders
    std::string output;                      // after the dialogue, or all of it
    int status;
    std::string errors;
  } cases[] = {
      {"printer path is a folder",
       {{"BOOKLIST_LPT1", "$SPOOL"}},
       report("Device unavailable", PAGES_STEP),
       68,
       "booklist: printer $SPOOL: Is a directory\n"},
      {"printer path in a missing folder",
       {{"BOOKLIST_LPT1", "$SPOOL/gone/out.prn"}},
       report("Device unavailable", PAGES_STEP),
       68,
       "booklist: printer $SPOOL/gone/out.prn: No such file or directory\n"},
      {"pdf: in a missing folder",
       {{"BOOKLIST_LPT1", "pdf:$SPOOL/gone/out.pdf"}},
       report("Device unavailable", PAGES_STEP),
       68,
       "booklist: printer pdf:$SPOOL/gone/out.pdf: No such file or directory\n"},
      {"full device",
       {{"BOOKLIST_LPT1", "/dev/full"}},
       report("Device fault", PAGES_STEP),
       25,
       "booklist: printer /dev/full: No space left on device\n"},
      {"failing command",
       {{"BOOKLIST_LPT1", "|cat >/dev/null; exit 3"}},
       report("Device fault", "0016"),
       25,
       "booklist: printer |cat >/dev/null; exit 3: exited with status 3\n"},
      {"spooler without a destination",
       {{"BOOKLIST_LPT1", ""}, {"PATH", "$SPOOL/bin:/usr/bin:/bin"}},
       report("Device fault", "0016"),
       25,
       "lp: Error - no default destination available.\n"
       "booklist: lp -s: exited with status 1 (is the print spooler running?)\n"},
      {"no printer at all",
       {{"BOOKLIST_LPT1", ""}, {"PATH", "$SPOOL/nothing"}},
       report("Device unavailable", PAGES_STEP),
       68,
       "booklist: no printer: lp is not on the PATH and /dev/lp0 does not exist\n"},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "no printer at all" && fileExists("/dev/lp0")) continue;
    Checkbook book(&bytes);
    fs::create_directory(book.spool.file("bin"));
    writeFile(book.spool.file("bin/lp"),
              "#!/bin/sh\ncat >/dev/null\n"
              "echo 'lp: Error - no default destination available.' >&2\nexit 1\n");
    fs::permissions(book.spool.file("bin/lp"), fs::perms::owner_all);
    auto expand = [&](std::string text) {
      for (const auto& [name, folder] :
           {std::pair{std::string("$SPOOL"), book.spool.path()}, {"$DRIVE", book.drive.path()}}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
          text.replace(at, name.size(), folder);
      }
      return text;
    };
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.env)
      env[name] = expand(value);
    const RunResult r = book.run(ANSWERS, env);
    EXPECT_EQ(r.output, dialogue("1987", "A") + c.output) << c.what;
    EXPECT_EQ(r.exitStatus, c.status) << c.what;
    EXPECT_EQ(r.errors, expand(c.errors)) << c.what;
  }
}

TEST(PrinterCause, DriveWhoseFolderIsMissing) {
  TempDir spool;
  RunOptions options;
  options.input = ANSWERS;
  options.env = {{"BOOKLIST_DRIVE_A", spool.file("old")}, {"BOOKLIST_LPT1", spool.file("p")}};
  const RunResult r = runProgram(options);
  EXPECT_EQ(r.output, dialogue("1987", "A") + report("Disk not ready", "0010"));
  EXPECT_EQ(r.exitStatus, 71);
  EXPECT_EQ(r.errors, "booklist: drive A: " + spool.file("old") + ": No such file or directory\n");
}

// A write past `ulimit -f` is error 25 with the run's report, not a death by SIGXFSZ: to a
// file the bytes before the limit stay; a pdf: document leaves nothing behind.
TEST(PrinterFileSizeLimit, IsADeviceFault) {
  const std::string bytes = exampleBytes();
  {
    Checkbook book(&bytes);
    const RunResult r = book.run(ANSWERS, {}, 100);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device fault", PAGES_STEP));
    EXPECT_EQ(r.exitStatus, 25);
    EXPECT_EQ(r.errors, "booklist: printer " + book.printer + ": File too large\n");
    EXPECT_EQ(readFile(book.printer).size(), 100u);
  }
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  Checkbook book(&bytes);
  const std::string target = "pdf:" + book.spool.file("listing.pdf");
  const RunResult r = book.run(ANSWERS, {{"BOOKLIST_LPT1", target}, {"LANG", "C"}}, 2000);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitStatus, 25);
  EXPECT_TRUE(r.output.starts_with(dialogue("1987", "A") + "\r\nDevice fault in module"))
      << r.output;
  EXPECT_EQ(r.errors, "booklist: printer " + target + ": File too large\n");
  EXPECT_EQ(entriesOf(book.spool.path()), std::vector<std::string>{}) << "no .part file left";
}

TEST(PdfNames, LongNameAndEmptyName) {
  const std::string bytes = exampleBytes();
  {
    // Refused before anything is drawn, and nothing made in the working directory.
    Checkbook book(&bytes);
    const RunResult r = book.run(ANSWERS, {{"BOOKLIST_LPT1", "pdf:"}});
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device unavailable", PAGES_STEP));
    EXPECT_EQ(r.exitStatus, 68);
    EXPECT_EQ(r.errors, "booklist: printer pdf: names no file\n");
    EXPECT_EQ(entriesOf(book.spool.path()), std::vector<std::string>{});
  }
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  // The longest name a plain file may have: its temporary name must fit as well.
  for (const std::size_t length : {251u, 255u}) {
    Checkbook book(&bytes);
    const std::string name = std::string(length - 4, 'n') + ".pdf";
    const RunResult r =
        book.run(ANSWERS, {{"BOOKLIST_LPT1", "pdf:" + book.spool.file(name)}, {"LANG", "C"}});
    EXPECT_EQ(r.exitStatus, 0) << length << r.output << r.errors;
    EXPECT_EQ(entriesOf(book.spool.path()), std::vector<std::string>{name}) << length;
    EXPECT_TRUE(readFile(book.spool.file(name)).starts_with("%PDF-")) << length;
  }
}

}  // namespace
}  // namespace booklist
