// The built program on a pseudo-terminal driven by the test itself, which answers the
// start's requests as a terminal would: as xterm does (cursor style and device
// attributes), with the device attributes only, or not at all. The cursor style given back
// at the end is the one the terminal reported, else the terminal's default; keys typed
// before the answers belong to the first question; answers are taken out of the keys
// whenever they come. The keypad is put into application mode where the terminal's
// terminfo entry says how, and keys typed before the start keep their Enter.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checkbook_generator.h"
#include "support/process.h"

namespace booklist::testkit {
namespace {

constexpr char CURSOR_STYLE_REQUEST[] = "\x1bP$q q\x1b\\\x1b[c";

// The program on the slave side of a fresh pseudo-terminal, as the session leader with it
// as its controlling terminal; the test holds the master side. `typedAhead` is typed before
// the program starts, while the terminal is in its usual modes (ICRNL turns its CR into LF).
class PtyRun {
 public:
  PtyRun(const std::string& drive, const std::string& printer, const std::string& term,
         const std::string& typedAhead = "", const std::optional<std::string>& input = {},
         const std::string& terminfo = "") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    const std::string slaveName = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    slaveName_ = slaveName;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd)
        dup2(slave, fd);
      if (slave > 2) close(slave);
      int pipeFds[2] = {-1, -1};
      if (input && pipe(pipeFds) == 0) {  // standard input piped, the terminal on the others
        [[maybe_unused]] const ssize_t n = write(pipeFds[1], input->data(), input->size());
        close(pipeFds[1]);
        dup2(pipeFds[0], 0);
        close(pipeFds[0]);
      }
      if (!typedAhead.empty()) {
        [[maybe_unused]] const ssize_t n = write(master_, typedAhead.data(), typedAhead.size());
        pollfd line{0, POLLIN, 0};  // the line discipline has taken the whole line
        poll(&line, 1, 10000);
      }
      close(master_);
      const std::string env[] = {"BOOKLIST_DRIVE_A=" + drive, "BOOKLIST_LPT1=" + printer,
                                 "TERM=" + term, "PATH=/usr/bin:/bin", "TERMINFO=" + terminfo};
      const char* envp[] = {env[0].c_str(),
                            env[1].c_str(),
                            env[2].c_str(),
                            env[3].c_str(),
                            terminfo.empty() ? nullptr : env[4].c_str(),
                            nullptr};
      const char* argv[] = {BOOKLIST_BINARY, nullptr};
      execve(BOOKLIST_BINARY, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the program writes until `text` has come after `from`, for ten seconds at
  // most. Returns where it starts.
  std::size_t readUntil(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::size_t at = seen.find(text, from);
      if (at != std::string::npos) return at;
      if (std::chrono::steady_clock::now() > deadline || !readSome(100)) return std::string::npos;
    }
  }
  void type(const std::string& bytes) const {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Types `bytes` with a pause of 80 ms at each "<pause>": a terminal whose answer comes in
  // two parts. Only the program's side may wait: nothing here assumes its speed.
  void typeWithPauses(const std::string& bytes) const {
    const std::string PAUSE = "<pause>";
    std::size_t from = 0;
    for (std::size_t at = bytes.find(PAUSE); at != std::string::npos;
         at = bytes.find(PAUSE, from)) {
      type(bytes.substr(from, at - from));
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      from = at + PAUSE.size();
    }
    if (from < bytes.size()) type(bytes.substr(from));
  }
  // The exit status, once everything written has been read.
  int exitStatus() {
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      readSome(50);
    }
    waited_ = true;
    while (readSome(50)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits until at least `count` bytes wait in the terminal's input, which the program's raw
  // mode counts whole; false after ten seconds.
  bool waitForQueuedInput(int count) const {
    const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int queued = 0;
    while ((ioctl(slave, FIONREAD, &queued) != 0 || queued < count) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd none{-1, 0, 0};
      poll(&none, 0, 10);
    }
    close(slave);
    return queued >= count;
  }

  // The bytes left unread in the terminal's input once the program has ended.
  int unreadInput() const {
    const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return -1;
    termios modes{};
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);  // counted whole, not only up to a line end
    tcsetattr(slave, TCSANOW, &modes);
    int count = -1;
    ioctl(slave, FIONREAD, &count);
    close(slave);
    return count;
  }

  std::string seen;  // every byte the program wrote to the terminal

 private:
  bool readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO: the program's side is closed
    seen.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

TEST(CursorStyle, GivenBackAsTheTerminalReportedIt) {
  const struct {
    const char* name;
    std::string answers;  // sent after the keys typed ahead
    const char* givenBack;
  } cases[] = {
      {"xterm", "\x1bP1$r4 q\x1b\\\x1b[?64;1;2;6;9;15;18;21;22c", "\x1b[4 q\x1b[?25h"},
      {"older xterm", "\x1bP0$r6 q\x1b\\\x1b[?1;2c", "\x1b[6 q\x1b[?25h"},
      // No style reported: the entry's own reset string (Se), never a style of the program's.
      {"device attributes only", "\x1b[?62;c", "\x1b[2 q\x1b[?25h"},
      {"no answer at all", "", "\x1b[2 q\x1b[?25h"},
      // In 8-bit form, split by a pause, twice: the first answer counts, none is typed.
      {"8-bit",
       "\x90"
       "1$r3 q\x9c\x9b?64;1c",
       "\x1b[3 q\x1b[?25h"},
      {"split", "\x1bP1$r5 q\x1b\\\x1b[?64;<pause>1;2c", "\x1b[5 q\x1b[?25h"},
      {"split style", "\x1bP1$<pause>r5 q\x1b\\\x1b[?64;1;2c", "\x1b[5 q\x1b[?25h"},
      {"twice", "\x1bP1$r3 q\x1b\\\x1b[?64;1c\x1bP1$r5 q\x1b\\\x1b[?64;1c", "\x1b[3 q\x1b[?25h"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string drive = dir.file("drive");
    mkdir(drive.c_str(), 0777);
    writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
    PtyRun run(drive, dir.file("printer.prn"), "xterm");
    ASSERT_NE(run.readUntil(CURSOR_STYLE_REQUEST), std::string::npos) << c.name;
    run.type("1987\r");  // typed before the answers come
    run.typeWithPauses(c.answers);
    ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << c.name << ": " << run.seen;
    run.type("A\r");
    EXPECT_EQ(run.exitStatus(), 0) << c.name << ": " << run.seen;
    EXPECT_EQ(readFile(dir.file("printer.prn")),
              readFile(sourceDir() + "/tests/e2e/data/example_1987.prn"))
        << c.name;
    const std::size_t end = run.seen.rfind("\x1b[r");
    ASSERT_NE(end, std::string::npos) << c.name;
    EXPECT_NE(run.seen.find(c.givenBack, end), std::string::npos) << c.name;
    EXPECT_EQ(run.seen.find(CURSOR_STYLE_REQUEST, run.seen.find(CURSOR_STYLE_REQUEST) + 1),
              std::string::npos)
        << c.name << ": asked once";
  }
}

// A cursor-shape code anywhere in `bytes` (DECSCUSR).
bool hasCursorShape(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
      ++i;
    if (bytes.compare(i, 2, " q") == 0) return true;
  }
  return false;
}

// The Linux console has no cursor styles: it is not asked, and its cursor's shape is left
// alone (no code it does not know is sent).
TEST(CursorStyle, TheLinuxConsoleIsNotAsked) {
  TempDir dir;
  const std::string drive = dir.file("drive");
  mkdir(drive.c_str(), 0777);
  writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
  PtyRun run(drive, dir.file("printer.prn"), "linux");
  ASSERT_NE(run.readUntil("WHAT YEAR PLEASE ? "), std::string::npos) << run.seen;
  run.type("1987\rA\r");
  EXPECT_EQ(run.exitStatus(), 0) << run.seen;
  EXPECT_EQ(run.seen.find("\x1bP"), std::string::npos);
  EXPECT_FALSE(hasCursorShape(run.seen)) << run.seen;
}

}  // namespace
}  // namespace booklist::testkit

namespace booklist::testkit {
namespace {

// A year file of the example checkbook in `dir`'s folder "drive".
std::string exampleDrive(const TempDir& dir) {
  const std::string drive = dir.file("drive");
  mkdir(drive.c_str(), 0777);
  writeFile(drive + "/1987CKBK.DAT", tools::yearFileBytes(tools::exampleCheckbook()));
  return drive;
}

void expectExampleListing(PtyRun& run, const TempDir& dir, const std::string& name) {
  EXPECT_EQ(run.exitStatus(), 0) << name << ": " << run.seen;
  EXPECT_EQ(readFile(dir.file("printer.prn")),
            readFile(sourceDir() + "/tests/e2e/data/example_1987.prn"))
      << name;
}

// A terminal of the kind users have, as far as the program can tell: what its keypad's keys
// send with NumLock off in each mode, what its keypad Enter sends, and whether it reports
// its cursor style.
struct TerminalModel {
  const char* name;
  const char* term;  // the TERM it sets
  // Keypad Left, Home, End with NumLock off while the keypad is numeric: {normal cursor
  // keys, application cursor keys}.
  std::string left[2];
  std::string home[2];
  std::string end[2];
  std::string insert;  // keypad Ins and Del with NumLock off, numeric keypad
  std::string del;
  std::string enter;       // keypad Enter, numeric keypad
  bool lineFeedEnter;      // keypad Enter is LF in both keypad modes
  const char* styleReply;  // its DECRQSS answer; nullptr where it does not report one
};

const TerminalModel TERMINALS[] = {
    {"xterm",
     "xterm-256color",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1bOH"},
     {"\x1b[F", "\x1bOF"},
     "\x1b[2~",
     "\x1b[3~",
     "\r",
     false,
     "\x1bP1$r1 q\x1b\\"},
    {"urxvt",
     "rxvt-unicode-256color",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[7~", "\x1b[7~"},
     {"\x1b[8~", "\x1b[8~"},
     "\x1b[2~",
     "\x1b[3~",
     "\r",
     false,
     nullptr},
    {"mlterm",
     "mlterm",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1bOH"},
     {"\x1b[F", "\x1bOF"},
     "\x1b[2~",
     "\x1b[3~",
     "\r",
     false,
     "\x1bP1$r1 q\x1b\\"},
    {"zutty",
     "xterm-256color",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1bOH"},
     {"\x1b[F", "\x1bOF"},
     "\x1b[2~",
     "\x1b[3~",
     "\r",
     false,
     nullptr},
    {"st",
     "st-256color",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1b[1~"},
     {"\x1b[4~", "\x1b[4~"},
     "\x1b[4h",
     "\x1b[P",
     "\r",
     false,
     nullptr},
    {"alacritty",
     "alacritty",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1bOH"},
     {"\x1b[F", "\x1bOF"},
     "\x1b[2~",
     "\x1b[3~",
     "\n",
     true,
     "\x1bP1$r1 q\x1b\\"},
    {"qterminal",
     "xterm-256color",
     {"\x1b[D", "\x1bOD"},
     {"\x1b[H", "\x1bOH"},
     {"\x1b[F", "\x1bOF"},
     "\x1b[2~",
     "\x1b[3~",
     "\r",
     false,
     nullptr},
};

// The last of `on` and `off` in `bytes` is `on`.
bool modeSet(const std::string& bytes, const std::string& on, const std::string& off) {
  const std::size_t set = bytes.rfind(on);
  const std::size_t reset = bytes.rfind(off);
  return set != std::string::npos && (reset == std::string::npos || reset < set);
}

// What the model's keypad sends for `key` ("4", "7", "1", "0", ".", "Enter", digits) in the
// modes the program has set so far, with NumLock on or off. With the keypad in application
// mode these terminals send SS3 forms, whatever NumLock says.
std::string keypadKey(const TerminalModel& model, const std::string& shown, const std::string& key,
                      bool numLock) {
  const bool cursorApplication = modeSet(shown, "\x1b[?1h", "\x1b[?1l");
  const bool keypadApplication = modeSet(shown, "\x1b=", "\x1b>");
  if (key == "Enter") {
    if (model.lineFeedEnter) return "\n";
    return keypadApplication ? "\x1bOM" : model.enter;
  }
  static const std::string LABELS = "0123456789.";
  static const std::string SS3 = "pqrstuvwxyn";
  if (keypadApplication) return std::string("\x1bO") + SS3[LABELS.find(key)];
  if (numLock) return key;
  const int mode = cursorApplication ? 1 : 0;
  if (key == "4") return model.left[mode];
  if (key == "7") return model.home[mode];
  if (key == "1") return model.end[mode];
  if (key == "0") return model.insert;
  if (key == ".") return model.del;
  ADD_FAILURE() << "no such keypad key " << key;
  return {};
}

// Every model terminal on a pseudo-terminal: the keypad's keys do what their labels say with
// NumLock off and type their digits with NumLock on, keypad Enter ends the answers, the
// cursor's shape is changed only where it can be given back and is given back as it was.
TEST(Terminals, KeypadAsLabelledAndTheCursorGivenBack) {
  for (const TerminalModel& model : TERMINALS) {
    for (const bool numLock : {false, true}) {
      const std::string name = std::string(model.name) + (numLock ? " NumLock on" : " NumLock off");
      TempDir dir;
      PtyRun run(exampleDrive(dir), dir.file("printer.prn"), model.term);
      const std::size_t prompt = run.readUntil("WHAT YEAR PLEASE ? ");
      ASSERT_NE(prompt, std::string::npos) << name << ": " << run.seen;
      if (run.seen.find(CURSOR_STYLE_REQUEST) != std::string::npos) {
        run.type(std::string(model.styleReply != nullptr ? model.styleReply : "") +
                 "\x1b[?64;1;2c");
      }
      const auto pad = [&](const std::string& key) {
        return keypadKey(model, run.seen, key, numLock);
      };
      // NumLock off: "1977", Left, Left, "8" over the first 7, Home, Ins, "x", Left, Del,
      // End: 1987. NumLock on: the keypad's 1, 9, 8, 7.
      const std::string year = numLock ? pad("1") + pad("9") + pad("8") + pad("7")
                                       : "1977" + pad("4") + pad("4") + "8" + pad("7") + pad("0") +
                                             "x" + pad("4") + pad(".") + pad("1");
      run.type(year + pad("Enter"));
      ASSERT_NE(run.readUntil("WHAT DRIVE ARE", prompt), std::string::npos)
          << name << ": " << run.seen;
      run.type("A" + pad("Enter"));
      expectExampleListing(run, dir, name);
      const std::size_t end = run.seen.rfind("\x1b[r");
      ASSERT_NE(end, std::string::npos) << name;
      EXPECT_FALSE(modeSet(run.seen, "\x1b[?1h", "\x1b[?1l")) << name << ": cursor keys back";
      EXPECT_EQ(run.seen.find("\x1b="), std::string::npos) << name << ": the keypad left alone";
      const std::string reset = commandOutput("tput -T " + std::string(model.term) + " Se");
      if (model.styleReply != nullptr) {
        EXPECT_NE(run.seen.find("\x1b[1 q\x1b[?25h", end), std::string::npos) << name;
      } else if (!reset.empty()) {
        EXPECT_NE(run.seen.find(reset + "\x1b[?25h", end), std::string::npos) << name;
      } else {
        EXPECT_FALSE(hasCursorShape(run.seen)) << name << ": " << run.seen;
      }
    }
  }
}

// What was typed before the start, while the terminal turned Enter into LF, keeps its Enter;
// an LF typed once the program has the terminal is Enter too (a keypad Enter's).
TEST(TypedAhead, LinesTypedBeforeTheStartKeepTheirEnter) {
  const struct {
    const char* name;
    std::string typedAhead;
    std::string typedAtTheDrive;  // typed once the drive question shows; "" for none
  } cases[] = {
      {"both answers", "1987\rA\r", ""},
      {"the year", "1987\r", "X\bA\n"},  // LF, once the program has the terminal, is Enter
  };
  for (const auto& c : cases) {
    TempDir dir;
    PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm", c.typedAhead);
    if (!c.typedAtTheDrive.empty()) {
      ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << c.name << ": " << run.seen;
      run.type(c.typedAtTheDrive);
    }
    expectExampleListing(run, dir, c.name);
  }
}

// The first question shows before any answer to the start's requests: nothing waits for
// them. Answers coming at the question are not typed, the keys around them keep their
// order, and the style reported is given back at the end.
TEST(CursorStyle, AnswersAtTheQuestionAreTakenOut) {
  TempDir dir;
  PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm");
  const std::size_t prompt = run.readUntil("WHAT YEAR PLEASE ? ");
  ASSERT_NE(prompt, std::string::npos) << run.seen;
  run.type("1\x1bP1$r3 q\x1b\\9\x1b[?64;1;2;6;9;15;18;21;22c87\r");
  ASSERT_NE(run.readUntil("WHAT DRIVE ARE", prompt), std::string::npos) << run.seen;
  run.type("A\r");
  expectExampleListing(run, dir, "answers at the question");
  const std::size_t end = run.seen.rfind("\x1b[r");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(run.seen.find("\x1b[3 q\x1b[?25h", end), std::string::npos);
}

// Whole answers typed ahead: the program can end before the terminal answers. The answers
// are still taken, not left for the shell, and the style reported is the one given back.
TEST(CursorStyle, AnswersAfterTheLastKeyAreNotLeftForTheShell) {
  TempDir dir;
  PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "xterm", "1987\rA\r");
  ASSERT_NE(run.readUntil(CURSOR_STYLE_REQUEST), std::string::npos) << run.seen;
  run.type("\x1bP1$r6 q\x1b\\\x1b[?64;1;2c");
  expectExampleListing(run, dir, "typed ahead");
  EXPECT_EQ(run.unreadInput(), 0);
}

// Standard input piped, the terminal on standard output: the keyboard is never read for a
// question, and the run lasts longer than the wait for late answers. The answers are still
// taken out of the terminal at the end, none left for the shell.
TEST(CursorStyle, AnswersWithPipedInputAreNotLeftForTheShell) {
  TempDir dir;
  const std::string release = dir.file("release");
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  // The printer command holds the end until the test lets it go.
  PtyRun run(exampleDrive(dir),
             "|cat >'" + dir.file("printer.prn") + "'; cat '" + release + "' >/dev/null", "xterm",
             "", std::string("1987\nA\n"));
  ASSERT_NE(run.readUntil(CURSOR_STYLE_REQUEST), std::string::npos) << run.seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the answers' wait
  const std::string answers = "\x1bP1$r2 q\x1b\\\x1b[?64;1;2c";
  run.type(answers);
  ASSERT_TRUE(run.waitForQueuedInput(static_cast<int>(answers.size())));
  const int fd = open(release.c_str(), O_WRONLY);  // the printer command reads it at its end
  ASSERT_GE(fd, 0);
  close(fd);
  expectExampleListing(run, dir, "piped input");
  EXPECT_EQ(run.unreadInput(), 0);
}

// TERM=dumb: the terminal keeps its own modes, its output translation among them (LF goes
// out as CR LF). Every line end arrives as CR LF, none as CR CR LF.
TEST(DumbTerminal, LineEndsArriveAsCrLf) {
  TempDir dir;
  PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "dumb");
  ASSERT_NE(run.readUntil("WHAT YEAR PLEASE ? "), std::string::npos) << run.seen;
  run.type("1987\r");
  ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << run.seen;
  run.type("A\r");
  expectExampleListing(run, dir, "dumb");
  EXPECT_NE(run.seen.find("\r\n"), std::string::npos) << run.seen;
  EXPECT_EQ(run.seen.find("\r\r\n"), std::string::npos) << run.seen;
}

// A terminfo entry that is no file (a FIFO, a link to the terminal itself) neither holds the
// run nor takes its keys: it is passed by as if absent, and the dialogue goes as usual.
TEST(TerminalDescriptionFile, AnEntryThatIsNoFileIsPassedBy) {
  const struct {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/tty",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/tty", path.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string terminfo = dir.file("ti");
    mkdir(terminfo.c_str(), 0700);
    mkdir((terminfo + "/o").c_str(), 0700);
    c.make(terminfo + "/o/odd-entry");
    PtyRun run(exampleDrive(dir), dir.file("printer.prn"), "odd-entry", "", std::nullopt, terminfo);
    ASSERT_NE(run.readUntil("WHAT YEAR PLEASE ? "), std::string::npos) << c.name << run.seen;
    run.type("1987\r");
    ASSERT_NE(run.readUntil("WHAT DRIVE ARE"), std::string::npos) << c.name << run.seen;
    run.type("A\r");
    expectExampleListing(run, dir, c.name);
  }
}

}  // namespace
}  // namespace booklist::testkit
