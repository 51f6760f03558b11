// The printer target pdf:PATH end to end: the example checkbook listed into a PDF whose
// pages hold the printer's own lines.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "pdf/pdf_module.h"
#include "support/pdf_picture.h"
#include "support/pdf_text.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist {
namespace {

using namespace testkit;

namespace fs = std::filesystem;

// The PDF module beside the program: a build with PDF support.
bool pdfBuild() {
  return fileExists(fs::path(binaryPath()).replace_filename(PDF_MODULE_FILE).string());
}

// The lines of each printed page of the printer's bytes, split at the form feeds.
std::vector<std::vector<std::string>> listingPages(const std::string& listing) {
  std::vector<std::vector<std::string>> pages(1);
  for (std::string& line : splitLines(listing)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "\f") {
      pages.emplace_back();
    } else {
      pages.back().push_back(line);
    }
  }
  // The closing form feed ejects an empty sheet, which the PDF leaves out.
  while (!pages.empty() && pages.back().empty())
    pages.pop_back();
  return pages;
}

RunResult listInto(const std::string& printer, const TempDir& drive,
                   const std::string& program = "") {
  RunOptions options;
  options.program = program;
  options.input = "1987\nA\n";
  options.env = {{"BOOKLIST_DRIVE_A", drive.path()}, {"BOOKLIST_LPT1", printer}, {"LANG", "C"}};
  return runProcess(options);
}

// The drawing process's children, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::istringstream in(
      readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; in >> child;)
    children.push_back(child);
  return children;
}

// Whether process `pid` has ended: gone, or waiting only to be reaped.
bool ended(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  return !fileExists(stat) || readFile(stat).find(") Z ") != std::string::npos;
}

// The drawing process reads its font configuration before it takes a byte: with a FIFO as
// FONTCONFIG_FILE it waits there, the temporary file made and the program waiting for it, so
// that another process can act in the middle of a listing whatever the machine's speed. It
// goes on once release() gives it the system's configuration.
class DrawingGate {
 public:
  DrawingGate() { EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0); }
  const std::string& fifo() const { return fifo_; }

  // The drawing process of program `pid` once it waits at the gate; -1 when the program ended
  // or no child of it came to wait there.
  pid_t heldDrawing(pid_t pid) const {
    pid_t held = -1;
    waitUntil([&] {
      for (const pid_t child : childrenOf(pid)) {
        if (sleepsIn(child) == "wait_for_partner") held = child;
      }
      return held > 0 || ended(pid);
    });
    return held;
  }

  // The configuration the drawing process would have read.
  void release() const {
    const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "nobody waits at the gate";
    const std::string system = "/etc/fonts/fonts.conf";
    const std::string config = fileExists(system)
                                   ? readFile(system)
                                   : "<fontconfig><dir>/usr/share/fonts</dir></fontconfig>\n";
    EXPECT_EQ(write(fd, config.data(), config.size()), static_cast<ssize_t>(config.size()));
    close(fd);
  }

 private:
  TempDir dir_;
  std::string fifo_ = dir_.file("fonts.conf");
};

// The program started on its own, without a terminal: standard input from `input`,
// standard output and error to files in `dir`, and `env` (with PATH) its environment.
pid_t startProgram(const std::string& input, const TempDir& dir,
                   const std::map<std::string, std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.file("out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> words = {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "")};
  for (const auto& [name, value] : env)
    words.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& word : words)
    envp.push_back(word.data());
  envp.push_back(nullptr);
  const std::string binary = binaryPath();
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

TEST(PdfTarget, EachListingPageIsOneSheetWithThePrintersLines) {
  if (!pdfBuild() || !popplerInstalled()) GTEST_SKIP() << "no PDF support or no poppler-utils";
  for (std::size_t records : {69u, 130u}) {
    TempDir drive, out;
    std::vector<tools::CheckEntry> entries = tools::exampleCheckbook();
    while (entries.size() < records)
      entries.push_back(entries[entries.size() % 69]);
    entries.resize(records);
    writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(entries));

    ASSERT_EQ(listInto(out.file("printer.prn"), drive).exitStatus, 0);
    const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive);
    ASSERT_EQ(r.exitStatus, 0) << r.output;

    const std::string pdf = out.file("listing.pdf");
    const auto pages = listingPages(readFile(out.file("printer.prn")));
    ASSERT_EQ(pdfPageCount(pdf), static_cast<int>(pages.size())) << records;
    EXPECT_EQ(pdfInfo(pdf, "Page size").find("595.276 x 841.89"), 0u);  // A4 for the C locale
    const double pitch = pdfColumnPitch(pdf, "CHECKBOOK");
    for (std::size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(normalised(splitLines(pdfPageText(pdf, static_cast<int>(page) + 1, pitch))),
                normalised(pages[page]))
          << records << " records, page " << page + 1;
    }
    if (qpdfInstalled()) {
      EXPECT_EQ(qpdfProblems(pdf), "") << records;
    }
    // The example's pages look as they were drawn by the renderer before this one.
    if (records == 69) {
      for (int page : {1, 2}) {
        const std::string reference =
            sourceDir() + "/tests/pdf/data/example_page" + std::to_string(page) + "_50dpi.png";
        EXPECT_LE(differingShare(pdfPagePicture(pdf, page, 50), pngPicture(reference)), 0.01)
            << reference;
      }
    }
  }
}

// The largest year file: 596 pages, each the listing's own text, pages 1 and 300 as they
// were drawn before; qpdf finds nothing wrong with the document.
TEST(PdfTarget, LargestListingKeepsEveryPageAndItsLook) {
  if (!pdfBuild() || !popplerInstalled() || !qpdfInstalled())
    GTEST_SKIP() << "no PDF support, no poppler-utils or no qpdf";
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::largeCheckbook(4194239));
  ASSERT_EQ(listInto(out.file("printer.prn"), drive).exitStatus, 0);
  const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive);
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::string pdf = out.file("listing.pdf");
  EXPECT_EQ(qpdfProblems(pdf), "");

  const auto pages = listingPages(readFile(out.file("printer.prn")));
  ASSERT_EQ(pages.size(), 596u);
  ASSERT_EQ(pdfPageCount(pdf), 596);
  // The whole text at once: pdftotext ends every page with a form feed.
  const std::string pitch = std::to_string(pdfColumnPitch(pdf, "CHECKBOOK"));
  const std::string text =
      commandOutput("pdftotext -layout -fixed " + pitch + " '" + pdf + "' - 2>/dev/null");
  std::vector<std::vector<std::string>> textPages(1);
  for (const std::string& line : splitLines(text)) {
    std::string rest = line;
    while (!rest.empty() && rest.front() == '\f') {
      textPages.emplace_back();
      rest.erase(0, 1);
    }
    textPages.back().push_back(rest);
  }
  if (textPages.back().empty() || textPages.back() == std::vector<std::string>{""})
    textPages.pop_back();
  ASSERT_EQ(textPages.size(), pages.size());
  for (std::size_t page = 0; page < pages.size(); ++page) {
    EXPECT_EQ(normalised(textPages[page]), normalised(pages[page])) << "page " << page + 1;
  }
  for (int page : {1, 300}) {
    const std::string reference =
        sourceDir() + "/tests/pdf/data/large_page" + std::to_string(page) + "_50dpi.png";
    EXPECT_LE(differingShare(pdfPagePicture(pdf, page, 50), pngPicture(reference)), 0.01)
        << reference;
  }
}

TEST(PdfTarget, UnwritablePathIsDeviceUnavailableAndLeavesNothing) {
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
  const RunResult r = listInto("pdf:" + out.file("missing/listing.pdf"), drive);
  EXPECT_EQ(r.exitStatus, 68);
  EXPECT_NE(r.output.find("Device unavailable in module BOOKLIST at address 0000:0013"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "");
}

// Another program moving names while the PDF is drawn: once its temporary file is there, that
// file is moved into the year file's folder, the target folder moved away and a link to the
// year file's folder put in its place; or the year file itself is moved in under the target
// name. Whatever the moment, the listing goes
// into the folder that was checked, and the year file keeps its bytes.
TEST(PdfTarget, NamesMovedDuringTheListingNeverReplaceTheYearFile) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  const struct {
    const char* name;
    const char* swap;    // run once the temporary file is there
    const char* yearAt;  // where the year file is afterwards
    const char* pdfAt;   // where the PDF is when the program ends with 0
  } cases[] = {
      {"folder", "mv sw/*.part \"$Y/\"; mv sw sw.old && ln -s \"$Y\" sw", "$Y/1987CKBK.DAT",
       "sw*/1987CKBK.DAT"},
      {"file", "mv \"$Y/1987CKBK.DAT\" sw/1987CKBK.DAT", "sw/1987CKBK.DAT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    writeFile(work.file("year.orig"), tools::yearFileBytes(tools::exampleCheckbook()));
    writeFile(work.file("answers"), "1987\nA\n");
    // Each run: a racer waits for the temporary file and swaps, the program lists; then the
    // year file is compared and put back. A racer that has begun its swap finishes it before
    // anything is looked at; one that saw no temporary file by the program's end gives up.
    const std::string script =
        std::string("cd '") + work.path() + "'; Y=$PWD/y; mkdir y\n" +
        "for i in $(seq 150); do\n"
        "  rm -rf sw sw.old y/*.part stop; mkdir sw; cp year.orig y/1987CKBK.DAT\n"
        "  ( until compgen -G 'sw/*.part' >/dev/null; do [ -e stop ] && exit; done; " +
        c.swap +
        " ) & racer=$!\n"
        "  \"$BIN\" <answers >/dev/null 2>err; status=$?\n"
        "  touch stop; wait $racer 2>/dev/null\n"
        "  cmp -s year.orig \"" +
        c.yearAt +
        "\" || cmp -s year.orig y/1987CKBK.DAT || echo \"year file changed\"\n"
        "  echo \"status $status\"\n" +
        (*c.pdfAt ? std::string("  [ $status -ne 0 ] || cat ") + c.pdfAt +
                        " | grep -q '^%PDF-' || echo no pdf\n"
                  : std::string()) +
        // The checked folder keeps no temporary file; one moved out by the racer is its own.
        "  { [ -L sw ] || ls sw/; ls sw.old/; } 2>/dev/null | grep -q '[.]part$' && echo part "
        "left\n"
        "done\n";
    writeFile(work.file("race.sh"), script);
    const RunResult r = runShell("bash '" + work.file("race.sh") + "'",
                                 {{"BIN", binaryPath()},
                                  {"BOOKLIST_DRIVE_A", work.file("y")},
                                  {"BOOKLIST_LPT1", "pdf:" + work.file("sw/1987CKBK.DAT")},
                                  {"LANG", "C"}});
    EXPECT_EQ(r.output.find("year file changed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("no pdf"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("part left"), std::string::npos) << r.output;
    int ended0 = 0, ended25 = 0, other = 0;
    for (const std::string& line : splitLines(r.output)) {
      if (line == "status 0") {
        ++ended0;
      } else if (line == "status 25") {
        ++ended25;
      } else if (line.starts_with("status ")) {
        ++other;
      }
    }
    EXPECT_EQ(other, 0) << r.output;
    EXPECT_EQ(ended0 + ended25, 150) << r.output;

    // The same swap at a moment sure to fall inside the listing, the drawing held at the
    // gate: the guard at work, whatever the machine's speed.
    const std::map<std::string, std::string> here = {{"Y", work.file("y")}};
    const auto inWork = [&](const std::string& command) {
      return runShell("cd '" + work.path() + "' && " + command, here);
    };
    inWork("rm -rf sw sw.old y/*.part stop; mkdir sw; cp year.orig y/1987CKBK.DAT");
    const DrawingGate gate;
    const pid_t pid = startProgram(work.file("answers"), work,
                                   {{"BOOKLIST_DRIVE_A", work.file("y")},
                                    {"BOOKLIST_LPT1", "pdf:" + work.file("sw/1987CKBK.DAT")},
                                    {"FONTCONFIG_FILE", gate.fifo()},
                                    {"LANG", "C"}});
    ASSERT_GT(pid, 0);
    EXPECT_GT(gate.heldDrawing(pid), 0) << readFile(work.file("err"));
    EXPECT_EQ(inWork(c.swap).exitStatus, 0);
    gate.release();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The temporary file, or the folder it was made in, is gone from where it was: the listing
    // is not put in place, and the year file stays as it was.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    EXPECT_EQ(exitStatus, 25) << readFile(work.file("err"));
    EXPECT_EQ(inWork(std::string("cmp -s year.orig \"") + c.yearAt + "\"").exitStatus, 0);
    EXPECT_EQ(
        inWork("{ [ -L sw ] || ls sw/; ls sw.old/; } 2>/dev/null | grep -c '[.]part$'").output,
        "0\n");
  }
}

// A terminating signal while the listing is printed, the drawing process held at its start:
// the pdf: port's signal hook removes the temporary file and ends the drawing, and no PDF
// appears.
TEST(PdfTarget, SignalDuringTheListingLeavesNothing) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  for (const int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signo);
    TempDir drive, out;
    writeFile(drive.file("1987CKBK.DAT"), tools::largeCheckbook(4194239));
    writeFile(drive.file("answers"), "1987\nA\n");
    const DrawingGate gate;
    const pid_t pid = startProgram(drive.file("answers"), drive,
                                   {{"BOOKLIST_DRIVE_A", drive.path()},
                                    {"BOOKLIST_LPT1", "pdf:" + out.file("listing.pdf")},
                                    {"FONTCONFIG_FILE", gate.fifo()},
                                    {"LANG", "C"}});
    ASSERT_GT(pid, 0);
    const pid_t drawing = gate.heldDrawing(pid);
    EXPECT_GT(drawing, 0) << "no drawing process came to the gate: " << readFile(drive.file("err"));
    // The temporary file is there while the listing runs.
    EXPECT_EQ(commandOutput("ls -A '" + out.path() + "' | grep -c '[.]part$'"), "1\n");
    kill(pid, signo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo)
        << "status " << status << ": " << readFile(drive.file("err"));
    // The drawing process is gone (or waits only to be reaped by whoever took it over).
    if (drawing > 0) {
      EXPECT_TRUE(waitUntil([&] { return ended(drawing); })) << "the drawing goes on";
    }
    EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "");
  }
}

// Under a memory limit the page libraries crash (a fault inside fontconfig, an abort from
// GLib that cannot start a thread): the pages are drawn in a process of their own, so every
// run ends with 0 or an error number and its cause line, never with a signal, and leaves no
// temporary file.
TEST(PdfTarget, MemoryLimitsNeverEndTheProgramBySignal) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a small address space";
#endif
  TempDir drive, out;
  writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
  writeFile(drive.file("answers"), "1987\nA\n");
  std::string script;
  for (int limit = 20000; limit <= 80000; limit += 5000) {
    script += "(ulimit -v " + std::to_string(limit) + "; exec \"$BIN\" <'" + drive.file("answers") +
              "' >/dev/null 2>'" + out.file("err") + "'); echo \"limit " + std::to_string(limit) +
              " status $? $(grep -c '^booklist: ' '" + out.file("err") + "')\"; ls '" + out.path() +
              "' | grep '[.]part$'; rm -f '" + out.file("listing.pdf") + "'\n";
  }
  const RunResult r = runShell(script, {{"BIN", binaryPath()},
                                        {"BOOKLIST_DRIVE_A", drive.path()},
                                        {"BOOKLIST_LPT1", "pdf:" + out.file("listing.pdf")},
                                        {"LANG", "C"}});
  int runs = 0;
  for (const std::string& line : splitLines(r.output)) {
    SCOPED_TRACE(line);
    int limit = 0, status = -1, causes = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "limit %d status %d %d", &limit, &status, &causes), 3)
        << "a temporary file was left: " << r.output;
    ++runs;
    EXPECT_TRUE(status == 0 || status == 7 || status == 25 || status == 68);
    // Out of memory before the first question (7) is the start-up's, which has no cause.
    if (status != 7) {
      EXPECT_EQ(causes, status == 0 ? 0 : 1);
    }
  }
  EXPECT_EQ(runs, 13) << r.output;
}

// The drawing ended by a crash while the program runs on a terminal: killed with SIGSEGV while
// the largest listing is printed (held at the gate), and under a memory limit that the page
// libraries do not survive here (elsewhere they may, and the listing is complete). Either way the
// run ends with its number, never a signal, the terminal gets its modes back exactly, and no
// temporary file stays.
TEST(PdfTarget, DrawingKilledOnATerminalGivesTheModesBack) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  ASSERT_TRUE(haveTmux()) << "the terminal tests need tmux (scripts/setup)";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a small address space";
#endif
  const struct {
    const char* name;
    std::string limit;  // a prlimit prefix
    bool killDrawing;
  } cases[] = {
      {"SIGSEGV", "", true},
      {"memory limit", "prlimit --as=" + std::to_string(50000L * 1024) + " ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRun run(std::string("pdf-drawing-") + (c.killDrawing ? "killed" : "limit"));
    const std::string drive = run.dir.file("drive");
    std::filesystem::create_directory(drive);
    writeFile(drive + "/1987CKBK.DAT", c.killDrawing
                                           ? tools::largeCheckbook(4194239)
                                           : tools::yearFileBytes(tools::exampleCheckbook()));
    const DrawingGate gate;
    const std::string held = c.killDrawing ? "FONTCONFIG_FILE=" + gate.fifo() + " " : "";
    run.start(c.limit + "env " + held + "BOOKLIST_DRIVE_A=" + drive +
                  " BOOKLIST_LPT1=pdf:" + run.dir.file("listing.pdf") + " " + binaryPath(),
              "", "echo EXIT=$s >" + run.dir.file("status"));
    ASSERT_TRUE(run.pane.waitForText("WHAT YEAR PLEASE ?")) << run.pane.shown();
    run.pane.typeLiteral("1987");
    run.pane.key("Enter");
    ASSERT_TRUE(run.pane.waitForText("(NO COLON PLEASE) ?")) << run.pane.shown();
    run.pane.typeLiteral("A");
    run.pane.key("Enter");
    if (c.killDrawing) {
      const pid_t drawing = gate.heldDrawing(run.pid());
      ASSERT_GT(drawing, 0) << run.pane.shown();
      kill(drawing, SIGSEGV);
    }
    // A key typed before the prompt's pause is over is thrown away: keys until the end.
    const bool failed = run.pane.waitFor([&] {
      return run.pane.shown().find("Hit any key") != std::string::npos ||
             fileExists(run.dir.file("status"));
    });
    ASSERT_TRUE(failed) << run.pane.shown();
    run.pane.waitFor([&] {
      run.pane.key("k");
      return fileExists(run.dir.file("status"));
    });
    ASSERT_NO_FATAL_FAILURE(run.expectTerminalGivenBack());
    const std::string status = readFile(run.dir.file("status"));
    if (c.killDrawing || status != "EXIT=0\n") {
      EXPECT_EQ(status, "EXIT=25\n");
      EXPECT_NE(run.pane.shown().find("Device fault in module BOOKLIST"), std::string::npos)
          << run.pane.shown();
      EXPECT_NE(run.pane.shown().find("killed by signal"), std::string::npos) << run.pane.shown();
    }
    if (c.killDrawing) {
      EXPECT_NE(run.pane.shown().find("signal 11"), std::string::npos) << run.pane.shown();
    }
    EXPECT_EQ(commandOutput("ls -A '" + run.dir.path() + "' | grep -c '[.]part$'"), "0\n");
  }
}

// The program copied to a folder of its own, beside what stands there for its module: with no
// usable module a pdf: target is a printer that cannot be had, as in a build without PDF
// support, and the program runs as before up to the first printed byte.
TEST(PdfTarget, NoUsableModuleIsDeviceUnavailable) {
  const std::string libc =
      commandOutput("ldd '" + binaryPath() + "' | awk '$1 ~ /^libc[.]so/ { printf \"%s\", $3 }'");
  ASSERT_FALSE(libc.empty());
  const struct {
    const char* name;
    std::string module;  // a shell command that makes the module file in $1; empty: none
  } cases[] = {
      {"no module", ""},
      {"not a library", "printf 'not a library' > \"$1\""},
      {"a library without the entry table", "ln -s '" + libc + "' \"$1\""},
  };
  for (const auto& c : cases) {
    TempDir drive, bin, out;
    writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
    fs::copy_file(binaryPath(), bin.file("booklist"));
    fs::permissions(bin.file("booklist"), fs::perms::owner_all);
    if (!c.module.empty()) {
      const RunResult made = runShell("set -- '" + bin.file(PDF_MODULE_FILE) + "'; " + c.module);
      ASSERT_EQ(made.exitStatus, 0) << c.name << ": " << made.output;
    }
    const RunResult r = listInto("pdf:" + out.file("listing.pdf"), drive, bin.file("booklist"));
    EXPECT_EQ(r.exitStatus, 68) << c.name;
    EXPECT_NE(r.output.find("A:1987CKBK.DAT"), std::string::npos) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find("Device unavailable in module BOOKLIST at address 0000:0013"),
              std::string::npos)
        << c.name << ": " << r.output;
    EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "") << c.name;
    EXPECT_EQ(r.errors, c.module.empty()
                            ? "booklist: PDF output is not installed (booklist-pdf.so not found)\n"
                            : "booklist: PDF output is not installed (booklist-pdf.so cannot be "
                              "loaded)\n")
        << c.name;
  }
}

// A drawing process stopped by a signal is a printer that takes no byte: the time-out ends
// the run with 24, the process is ended and no temporary file is left. The program is copied
// to a folder whose module is a FIFO, so that the drawing process is known to be loading it
// (the test's open of the FIFO returns once it opens it) when it is stopped.
TEST(PdfTarget, StoppedDrawingIsAPrinterThatTimesOut) {
  if (!pdfBuild()) GTEST_SKIP() << "no PDF support";
  for (const char* sig : {"STOP", "TSTP", "TTIN", "TTOU"}) {
    SCOPED_TRACE(sig);
    TempDir drive, bin, out;
    writeFile(drive.file("1987CKBK.DAT"), tools::yearFileBytes(tools::exampleCheckbook()));
    writeFile(drive.file("answers"), "1987\nA\n");
    fs::copy_file(binaryPath(), bin.file("booklist"));
    fs::permissions(bin.file("booklist"), fs::perms::owner_all);
    const std::string module = bin.file(PDF_MODULE_FILE);
    const RunResult r = runShell("mkfifo '" + module + "' || exit 1\n'" + bin.file("booklist") +
                                     "' <'" + drive.file("answers") + "' >/dev/null & pid=$!\n" +
                                     "exec 3>'" + module + "'\n" +
                                     "child=$(cat /proc/$pid/task/$pid/children)\n"
                                     "kill -" +
                                     sig +
                                     " $child\n"
                                     "wait $pid; echo \"status $?\"\n"
                                     "[ -e /proc/$child ] && echo drawing goes on\n"
                                     "exec 3>&-\n",
                                 {{"BOOKLIST_DRIVE_A", drive.path()},
                                  {"BOOKLIST_LPT1", "pdf:" + out.file("listing.pdf")},
                                  {"BOOKLIST_PRINTER_TIMEOUT", "1"},
                                  {"LANG", "C"}});
    EXPECT_EQ(r.output, "status 24\n");
    EXPECT_EQ(r.errors, "booklist: printer pdf:" + out.file("listing.pdf") +
                            ": the page drawing was stopped and took no byte for 1 second\n");
    EXPECT_EQ(commandOutput("ls -A '" + out.path() + "'"), "");
  }
}

}  // namespace
}  // namespace booklist
