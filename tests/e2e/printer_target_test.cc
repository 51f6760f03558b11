// Printer targets end to end: the host's cause of a failure on standard error, a file-size
// limit, the names of pdf: targets, signals that must not fail a printer request, and a
// printer on a terminal line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "checkbook_generator.h"
#include "pdf/pdf_module.h"
#include "support/checkbook_run.h"
#include "support/cups_server.h"
#include "support/fifo_reader.h"
#include "support/pdf_picture.h"

extern char** environ;

namespace booklist {
namespace {

using namespace testkit;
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
      {"no scheduler and no parallel port",
       {{"BOOKLIST_LPT1", ""}, {"CUPS_SERVER", "$SPOOL/nobody.sock"}},
       report("Device unavailable", PAGES_STEP),
       68,
       "booklist: no printer: no print scheduler is running at $SPOOL/nobody.sock" +
           schedulerStartAdvice() + ", and /dev/lp0 does not exist\n"},
  };
  for (const auto& c : cases) {
    if (std::string(c.what).ends_with("no parallel port") && fileExists("/dev/lp0")) continue;
    Checkbook book(&bytes);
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

// The drive's side of the cause line: a drive folder that is missing, a letter that is no
// drive, a year file that is no regular file.
TEST(PrinterCause, DriveAndYearFileCauses) {
  TempDir spool;
  fs::create_directory(spool.file("fifo"));
  ASSERT_EQ(mkfifo(spool.file("fifo/1987CKBK.DAT").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string root;
    const char* answers;
    std::string output;
    int status;
    std::string errors;
  } cases[] = {
      {"missing folder", spool.file("old"), ANSWERS,
       dialogue("1987", "A") + report("Disk not ready", "0010"), 71,
       "booklist: drive A: " + spool.file("old") + ": No such file or directory\n"},
      {"no such drive", spool.path(), "1987\nB\n",
       dialogue("1987", "B") + report("Device unavailable", "0010"), 68,
       "booklist: drive B: no such drive\n"},
      {"a FIFO as year file", spool.file("fifo"), ANSWERS,
       dialogue("1987", "A") + report("Path/File access error", "0010"), 75,
       "booklist: drive A: " + spool.file("fifo") + "/1987CKBK.DAT: is not a regular file\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.input = c.answers;
    options.env = {{"BOOKLIST_DRIVE_A", c.root}, {"BOOKLIST_LPT1", spool.file("p")}};
    const RunResult r = runProcess(options);
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.exitStatus, c.status) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
  }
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

// A name that leads to one of the program's own pipes (the terminal's wake-up pipe, fds 3
// and 4 of a run with no terminal) is refused: the listing would be lost in it, or stall
// the program. A pipe the program was given is a printer like any other.
TEST(PrinterNames, TheProgramsOwnPipeIsRefusedAGivenOneIsAPrinter) {
  const std::string bytes = exampleBytes();
  for (const char* own : {"/proc/self/fd/3", "/proc/self/fd/4"}) {
    Checkbook book(&bytes);
    writeFile(book.spool.file("answers"), ANSWERS);
    // Descriptors 3 and up closed, so that the program's own pipe takes 3 and 4.
    const RunResult r =
        testkit::runShell("BOOKLIST_DRIVE_A='" + book.drive.path() + "' BOOKLIST_LPT1=" + own +
                          " '" + testkit::binaryPath() + "' <'" + book.spool.file("answers") +
                          "' 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-");
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device unavailable", PAGES_STEP)) << own;
    EXPECT_EQ(r.exitStatus, 68) << own;
    EXPECT_EQ(r.errors,
              std::string("booklist: printer ") + own + ": is a pipe of the program's own\n");
  }
  Checkbook book(&bytes);
  const std::string listing = book.spool.file("given.prn");
  writeFile(book.spool.file("answers"), ANSWERS);
  const RunResult r =
      testkit::runShell("BOOKLIST_DRIVE_A='" + book.drive.path() +
                        "' BOOKLIST_LPT1=/proc/self/fd/7 '" + testkit::binaryPath() + "' <'" +
                        book.spool.file("answers") + "' 7>&1 >/dev/null | cat >'" + listing + "'");
  EXPECT_EQ(r.exitStatus, 0) << r.errors;
  EXPECT_TRUE(readFile(listing) ==
              readFile(testkit::sourceDir() + "/tests/e2e/data/example_1987.prn"))
      << readFile(listing).size() << " bytes";
}

TEST(PrinterNames, LongPdfNameAndEmptyNames) {
  const std::string bytes = exampleBytes();
  // Refused before anything is drawn, and nothing made in the working directory. An empty
  // command would take the first bytes into the pipe and lose them, or not, as the shell's
  // end falls.
  const struct {
    const char* lpt1;
    const char* cause;
  } empties[] = {
      {"pdf:", "booklist: printer pdf: names no file\n"},
      {"|", "booklist: printer | names no command\n"},
      {"|  ", "booklist: printer |   names no command\n"},
  };
  for (const auto& c : empties) {
    Checkbook book(&bytes);
    const RunResult r = book.run(ANSWERS, {{"BOOKLIST_LPT1", c.lpt1}});
    EXPECT_EQ(r.output, dialogue("1987", "A") + report("Device unavailable", PAGES_STEP)) << c.lpt1;
    EXPECT_EQ(r.exitStatus, 68) << c.lpt1;
    EXPECT_EQ(r.errors, c.cause);
    EXPECT_EQ(entriesOf(book.spool.path()), std::vector<std::string>{}) << c.lpt1;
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
    if (qpdfInstalled()) {
      EXPECT_EQ(qpdfProblems(book.spool.file(name)), "") << length;
    }
  }
}

// The program started in a session of its own with the answers as its input, its output
// and errors in files, left to run while the test acts on it.
class StartedProgram {
 public:
  StartedProgram(const TempDir& folder, const std::map<std::string, std::string>& env)
      : out_(folder.file("stdout")), err_(folder.file("stderr")) {
    writeFile(folder.file("answers"), ANSWERS);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, folder.file("answers").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // No leak check at the exit of a sanitizer build: it stops the process's threads under
    // ptrace, and the signals still raining on the process then can wedge it for good.
    std::vector<std::string> strings{"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    for (const auto& [name, value] : env)
      strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : strings)
      envp.push_back(text.data());
    envp.push_back(nullptr);
    // Started with SIGINT ignored, as from a shell's background job: the program takes
    // SIGINT for its run and gives the found disposition back at the end, so that a SIGINT
    // coming after that is no death at the exit.
    std::string shell = "/bin/sh", dashC = "-c", script = "trap '' INT; exec \"$0\"";
    std::string program = binaryPath();
    char* argv[] = {shell.data(), dashC.data(), script.data(), program.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, shell.c_str(), &actions, &attributes, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~StartedProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return pid_; }
  std::string output() const { return readFile(out_); }
  std::string errors() const { return readFile(err_); }
  bool running() const {
    siginfo_t info{};
    return pid_ > 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Waits until standard output holds `text`; false when the program ended first.
  bool waitForOutput(const std::string& text) const {
    for (int i = 0; i < 6000; ++i) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The exit status, or 1000 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

// Sends each signal that must do nothing here, one after another, every few milliseconds,
// while the program runs.
class SignalRain {
 public:
  explicit SignalRain(pid_t pid)
      : thread_([this, pid] {
          const int signals[] = {SIGINT, SIGWINCH, SIGCONT, SIGCHLD};
          for (int i = 0; !stop_; ++i) {
            kill(pid, signals[i % 4]);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
          }
        }) {}
  ~SignalRain() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string listingOf(const std::string& bytes) {
  Checkbook book(&bytes);
  const RunResult r = book.run(ANSWERS);
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  return readFile(book.printer);
}

// Signals rain on every blocking printer request: the open of a FIFO that waits for its
// reader, writes into a full FIFO or pipe, and the wait for the spooler command at the
// end. None of them fails, and the printer gets the whole listing.
TEST(PrinterSignals, ThatDoNothingNeverFailARequest) {
  // Several times what a pipe holds, so that writes block.
  const std::string bytes = tools::largeCheckbook(3000 * tools::YEAR_RECORD_LENGTH);
  const std::string listing = listingOf(bytes);
  ASSERT_GT(listing.size(), 200'000u);
  const std::string fileName = "A:1987CKBK.DAT\r\n\r\n";
  {
    Checkbook book(&bytes);
    const std::string fifo = book.spool.file("lpt1");
    makeFifo(fifo);
    StartedProgram program(book.spool,
                           {{"BOOKLIST_DRIVE_A", book.drive.path()}, {"BOOKLIST_LPT1", fifo}});
    ASSERT_TRUE(program.waitForOutput(fileName));
    std::string received;
    {
      const SignalRain rain(program.pid());
      // The open waits for a reader, under the rain, before the reader comes.
      EXPECT_TRUE(waitUntil([&] { return sleepsIn(program.pid()) == "wait_for_partner"; }));
      // A slow reader: the writes wait for room in the pipe.
      FifoReader printer(fifo, {.pause = std::chrono::microseconds(300)});
      while (program.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      printer.endWait();  // a program that gave up before its open is no reader's hang
      received = printer.bytes();
    }
    EXPECT_EQ(program.wait(), 0) << program.output() << program.errors();
    EXPECT_TRUE(received == listing) << received.size() << " of " << listing.size();
  }
  {
    Checkbook book(&bytes);
    const std::string copy = book.spool.file("copy.prn");
    const std::string command = "|sleep 0.3; cat > '" + copy + "'; sleep 0.3";
    StartedProgram program(book.spool,
                           {{"BOOKLIST_DRIVE_A", book.drive.path()}, {"BOOKLIST_LPT1", command}});
    ASSERT_TRUE(program.waitForOutput(fileName));
    {
      const SignalRain rain(program.pid());
      while (program.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(program.wait(), 0) << program.output() << program.errors();
    EXPECT_TRUE(readFile(copy) == listing) << readFile(copy).size() << " of " << listing.size();
  }
}

// A pseudo-terminal standing in for a serial port, its line set up as a user would have
// it (9600 baud, the usual output processing).
struct SerialLine {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  std::string device;
  int slave = -1;
  termios before{};

  SerialLine() {
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    device = ptsname(master);
    slave = open(device.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    termios modes{};
    EXPECT_EQ(tcgetattr(slave, &modes), 0);
    modes.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&modes, B9600);
    cfsetospeed(&modes, B9600);
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    EXPECT_EQ(tcgetattr(slave, &before), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~SerialLine() {
    close(slave);
    close(master);
  }

  termios now() const {
    termios modes{};
    EXPECT_EQ(tcgetattr(slave, &modes), 0);
    return modes;
  }
  // Everything the other side has received so far.
  std::string drain() const {
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, static_cast<std::size_t>(n));
    return bytes;
  }
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The printer on a terminal line gets exactly the bytes a file gets (no CR before each LF),
// and the line's modes are as the user left them after the run, normal end or SIGTERM.
TEST(PrinterOnATerminalLine, GetsTheExactBytesAndItsModesBack) {
  const std::string bytes = tools::largeCheckbook(3000 * tools::YEAR_RECORD_LENGTH);
  const std::string listing = listingOf(bytes);
  const std::string fileName = "A:1987CKBK.DAT\r\n\r\n";
  {
    SerialLine line;
    Checkbook book(&bytes);
    StartedProgram program(
        book.spool, {{"BOOKLIST_DRIVE_A", book.drive.path()}, {"BOOKLIST_LPT1", line.device}});
    std::string received;
    while (program.running()) {
      received += line.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    received += line.drain();
    EXPECT_EQ(program.wait(), 0) << program.output() << program.errors();
    EXPECT_TRUE(received == listing) << received.size() << " bytes, the file " << listing.size();
    EXPECT_TRUE(sameModes(line.now(), line.before));
  }
  {
    // Nobody reads the line: the program waits in a write when SIGTERM comes.
    SerialLine line;
    Checkbook book(&bytes);
    StartedProgram program(
        book.spool, {{"BOOKLIST_DRIVE_A", book.drive.path()}, {"BOOKLIST_LPT1", line.device}});
    ASSERT_TRUE(program.waitForOutput(fileName));
    EXPECT_TRUE(waitUntil([&] { return (line.now().c_oflag & OPOST) == 0; }))
        << "output processing off during the listing";
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(), 1000 + SIGTERM);
    EXPECT_TRUE(sameModes(line.now(), line.before));
  }
}

}  // namespace
}  // namespace booklist
