// The printer |COMMAND: a shell command started at the first printed byte and fed through a
// pipe; its end, waited for at the close, tells whether the listing got through. The command
// runs in a process group of its own, and nothing of that group outlives the run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "host/calls/descriptor.h"
#include "host/calls/interrupted.h"
#include "host/printer/printer_targets.h"
#include "host/printer/printer_wait.h"
#include "host/process/fatal_signals.h"

namespace booklist {

namespace {

// How long what is left of a command's group may take to end after SIGTERM, before SIGKILL:
// 100 looks, 10 ms apart.
constexpr int GROUP_END_LOOKS = 100;
constexpr int GROUP_END_LOOK_MS = 10;
// No wait status has all bits set.
constexpr int NOT_REAPED = -1;

// Reaps every member of `group` that has ended (the program is the reaper of its command's
// orphans, so every member is its child sooner or later); the leader's wait status goes to
// `leaderStatus`. True while some member is left. Async-signal-safe.
bool groupRemains(pid_t group, int* leaderStatus) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-group, &status, WNOHANG);
    if (ended == group && leaderStatus != nullptr) *leaderStatus = status;
    if (ended > 0) continue;
    if (ended < 0 && errno == EINTR) continue;
    return ended == 0;
  }
}

// Waits up to a second for every member of `group` to end; whether they all did.
bool groupEndsWithin(pid_t group, int* leaderStatus) {
  for (int look = 0; look < GROUP_END_LOOKS; ++look) {
    if (!groupRemains(group, leaderStatus)) return true;
    poll(nullptr, 0, GROUP_END_LOOK_MS);
  }
  return !groupRemains(group, leaderStatus);
}

// Ends whatever is left of `group`: SIGTERM (and SIGCONT, so that a stopped member takes it),
// then SIGKILL when some of it is still there a second later; every member reaped (but one
// that even SIGKILL does not end within a second, stuck in the kernel, which the program
// does not wait for). Async-signal-safe, for the fatal-signal hook too.
void endGroup(pid_t group, int* leaderStatus) {
  if (!groupRemains(group, leaderStatus)) return;
  kill(-group, SIGTERM);
  kill(-group, SIGCONT);
  if (groupEndsWithin(group, leaderStatus)) return;
  kill(-group, SIGKILL);
  groupEndsWithin(group, leaderStatus);
}

// Whether some process of `group` is stopped. A command in the terminal's background that
// reads the keyboard or changes the terminal's modes (a password prompt) is stopped by it
// and waits there until it is ended.
bool groupStopped(pid_t group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool stopped = false;
  while (const dirent* entry = readdir(proc)) {
    const long pid = std::atol(entry->d_name);
    if (pid <= 0) continue;
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // "pid (name) state ppid pgrp ...": the name may hold anything, so after its last ')'.
    const std::size_t nameEnd = stat.rfind(')');
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (nameEnd == std::string::npos ||
        std::sscanf(stat.c_str() + nameEnd + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) {
      continue;
    }
    if (pgrp == group && state == 'T') stopped = true;
  }
  closedir(proc);
  return stopped;
}

constexpr char STOPPED_NOTE[] =
    " (it was stopped: a printer command that reads the keyboard or sets the terminal's modes"
    " stops, as the keyboard is the program's)";

// The group of the command that runs, for a fatal signal; -1 when none runs.
std::atomic<pid_t> runningGroup{-1};

void endRunningGroupOnFatalSignal() {
  const pid_t group = runningGroup.exchange(-1);
  if (group > 0) endGroup(group, nullptr);
}

// The command's descendants that lose their parent become the program's children, so that
// they stay in reach: they are ended and reaped with the group.
void adoptOrphans() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// `command` started through /bin/sh -c with `input` as its standard input, leading a process
// group of its own; its process id, which names the group. The command gets SIGPIPE and
// SIGXFSZ back as they should be for a shell pipeline.
pid_t spawnShell(std::string command, int input, const std::vector<std::string>& environment,
                 const std::string& subject) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char* argv[] = {shell, dashC, command.data(), nullptr};
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, shell, &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{failed}, subject);
  return pid;
}

class CommandPort : public DescriptorPort {
 public:
  CommandPort(std::string command, const PrinterSettings& settings)
      : DescriptorPort("printer |" + command, settings.timeout, PortKind::Stream),
        environment_(settings.commandEnvironment),
        command_(std::move(command)) {}
  ~CommandPort() override { endCommand(); }

  void open(const std::optional<FileIdentity>&) override {
    // A command that goes away fails a write.
    ignoreWriteSignals();
    if (command_.find_first_not_of(" \t") == std::string::npos) {
      raiseHostError(DEVICE_UNAVAILABLE, subject() + " names no command");
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject());
    }
    const Descriptor commandsEnd(ends[0]);  // the command's standard input; its copy is the child's
    Descriptor ownEnd(ends[1]);
    adoptOrphans();
    {
      // A fatal signal that comes before the hook is in place waits for it: the command may
      // be quick to run, even to send one.
      const FatalSignalHold hold;
      child_ = spawnShell(command_, commandsEnd.get(), environment_, subject());
      runningGroup.store(child_);
      addFatalSignalHook(endRunningGroupOnFatalSignal);
    }
    take(std::move(ownEnd), Wait::TIMED);
  }

 private:
  // A command that reads nothing is ended, so that the wait for it at the close does not
  // last for ever as well.
  [[noreturn]] void timedOut() override {
    const bool stopped = groupStopped(child_);
    endCommand();
    if (stopped) {
      raiseHostError(DEVICE_TIMEOUT,
                     subject() + ": took no byte for " + secondsText() + STOPPED_NOTE);
    }
    DescriptorPort::timedOut();
  }

  // The spooler lost the listing when the command exited with a failure or was killed.
  void ended() override {
    if (child_ <= 0) return;
    const bool inTime = commandEnded_ || waitForChild(child_, timeout());
    const bool stopped = !inTime && groupStopped(child_);
    // The command's leftovers (a background child, what a shell started before it exited)
    // would keep the caller's standard output and error, and go on printing: they end too.
    endCommand();
    if (!inTime) {
      raiseHostError(DEVICE_TIMEOUT, subject() + ": did not end within " + secondsText() +
                                         " after the last byte" + (stopped ? STOPPED_NOTE : ""));
    }
    if (!status_) raiseHostError(HostRequest::PRINTER_CLOSE, Errno{ECHILD}, subject());
    const int status = *status_;
    if (WIFSIGNALED(status)) {
      raiseHostError(DEVICE_FAULT,
                     subject() + ": killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
      raiseHostError(DEVICE_FAULT,
                     subject() + ": exited with status " + std::to_string(WEXITSTATUS(status)));
    }
  }

  // Ends what is left of the command's group and reaps it, keeping the shell's wait status.
  void endCommand() noexcept {
    if (child_ <= 0 || commandEnded_) return;
    commandEnded_ = true;
    pid_t group = child_;
    runningGroup.compare_exchange_strong(group, -1);
    removeFatalSignalHook(endRunningGroupOnFatalSignal);
    int status = NOT_REAPED;
    endGroup(child_, &status);
    if (status == NOT_REAPED) {
      // The shell left its group (job control of its own): it is ended by itself.
      if (retryInterrupted([&] { return waitpid(child_, &status, WNOHANG); }) != child_) {
        kill(child_, SIGKILL);
        retryInterrupted([&] { return waitpid(child_, &status, 0); });
      }
    }
    if (status != NOT_REAPED) status_ = status;
  }

  std::vector<std::string> environment_;  // NAME=VALUE, the command's environment
  std::string command_;
  pid_t child_ = -1;           // the shell, which leads the command's group
  bool commandEnded_ = false;  // the group is ended and reaped
  std::optional<int> status_;  // the shell's wait status, once reaped
};

}  // namespace

std::unique_ptr<PrinterPort> makeCommandPort(std::string command, const PrinterSettings& settings) {
  return std::make_unique<CommandPort>(std::move(command), settings);
}

}  // namespace booklist
