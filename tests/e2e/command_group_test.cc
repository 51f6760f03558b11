// A printer command's processes end with the run: a shell that forks, a background child and
// what a shell leaves behind are ended at the time-out, at the close and on a fatal signal,
// so that nothing keeps the caller's standard output and error (booklist ... | tee log).
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "support/checkbook_run.h"

namespace booklist {
namespace {

using namespace testkit;

constexpr char ANSWERS[] = "1987\nA\n";

// The processes of group `group` that are still alive (zombies aside).
std::vector<pid_t> liveMembers(pid_t group) {
  std::vector<pid_t> members;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0) continue;
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // pid (comm) state ppid pgrp ...: the command name may hold blanks, so after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') members.push_back(pid);
  }
  closedir(proc);
  return members;
}

// A command that writes its group (the shell's process id) into "group" in `dir`; whatever of
// the group the program leaves is killed when the test ends.
struct GroupFile {
  std::string path;
  explicit GroupFile(const std::string& dir) : path(dir + "/group") {}
  ~GroupFile() {
    if (const pid_t g = group(); g > 0) kill(-g, SIGKILL);
  }
  pid_t group() const {
    return fileExists(path) ? static_cast<pid_t>(std::stol(readFile(path))) : -1;
  }
};

TEST(CommandGroup, NothingOfTheCommandOutlivesTheRun) {
  const std::string pipeFilling = tools::largeCheckbook(2000 * 128);
  const struct {
    const char* what;
    const std::string* yearFile;  // null: the example's small one
    const char* command;          // after "echo $$ >GROUP; "
    const char* timeout;
    int status;
    const char* cause;  // after "booklist: printer |COMMAND: "; "" for none
  } cases[] = {
      {"a shell that forks, at the close", nullptr, "sleep 600; :", "2", 24,
       "did not end within 2 seconds after the last byte"},
      {"a shell that forks, on a full pipe", &pipeFilling, "sleep 600; :", "2", 24,
       "took no byte for 2 seconds"},
      {"a background child and a shell that forks", nullptr, "sleep 600 & sleep 600; :", "2", 24,
       "did not end within 2 seconds after the last byte"},
      {"a command that stops, on a full pipe", &pipeFilling, "kill -STOP $$; cat >/dev/null", "1",
       24,
       "took no byte for 1 second (it was stopped: a printer command that reads the keyboard or "
       "sets the terminal's modes stops, as the keyboard is the program's)"},
      {"a command whose child stops, at the close", nullptr,
       "sh -c 'kill -STOP $$'; cat >/dev/null", "1", 24,
       "did not end within 1 second after the last byte (it was stopped: a printer command that "
       "reads the keyboard or sets the terminal's modes stops, as the keyboard is the program's)"},
      {"a command that ignores SIGTERM, ended by SIGKILL", nullptr,
       "trap '' TERM; sleep 600; :", "1", 24, "did not end within 1 second after the last byte"},
      {"a background child left by a command that took the listing", nullptr,
       "cat >/dev/null; sleep 600 &", "60", 0, ""},
      {"a child of a background child", nullptr, "cat >/dev/null; (sleep 600 & wait) &", "60", 0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string example = tools::yearFileBytes(tools::exampleCheckbook());
    Checkbook book(c.yearFile != nullptr ? c.yearFile : &example);
    const GroupFile group(book.spool.path());
    const std::string command = "|echo $$ >" + group.path + "; " + c.command;
    RunOptions o = book.options(
        ANSWERS, {{"BOOKLIST_LPT1", command}, {"BOOKLIST_PRINTER_TIMEOUT", c.timeout}});
    // A left process would hold standard output and error, and the run would not end here.
    o.timeoutSeconds = 40;
    const RunResult r = runProcess(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, c.status) << r.output << r.errors;
    EXPECT_EQ(r.errors,
              *c.cause == '\0' ? "" : "booklist: printer " + command + ": " + c.cause + "\n");
    ASSERT_GT(group.group(), 0);
    EXPECT_EQ(liveMembers(group.group()), std::vector<pid_t>{});
  }
}

// A fatal signal that ends the program while its command runs ends the command's group too.
TEST(CommandGroup, AFatalSignalEndsTheCommandsGroup) {
  const std::string example = tools::yearFileBytes(tools::exampleCheckbook());
  Checkbook book(&example);
  const GroupFile group(book.spool.path());
  // The command itself sends the signal, once it runs: no timing to guess.
  const std::string command =
      "|echo $$ >" + group.path + "; sleep 600 & kill -TERM $PPID; sleep 600; :";
  RunOptions o = book.options(ANSWERS, {{"BOOKLIST_LPT1", command}});
  o.timeoutSeconds = 40;
  const RunResult r = runProcess(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  ASSERT_GT(group.group(), 0);
  EXPECT_EQ(liveMembers(group.group()), std::vector<pid_t>{});
}

}  // namespace
}  // namespace booklist
