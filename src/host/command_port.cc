// The printer |COMMAND: a shell command started at the first printed byte and fed through a
// pipe; its end, waited for at the close, tells whether the listing got through.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/fatal_signals.h"
#include "host/printer_targets.h"
#include "host/printer_wait.h"

extern char** environ;

namespace booklist {

namespace {

// `command` started through /bin/sh -c with `input` as its standard input; its process id.
// The command gets SIGPIPE and SIGXFSZ back as they should be for a shell pipeline.
pid_t spawnShell(std::string command, int input, const std::string& subject) {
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char* argv[] = {shell, dashC, command.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) raiseHostError(HostRequest::PRINTER_OPEN, Errno{failed}, subject);
  return pid;
}

class CommandPort : public DescriptorPort {
 public:
  CommandPort(std::string command, std::chrono::seconds timeout)
      : DescriptorPort("printer |" + command, timeout, PortKind::Stream),
        command_(std::move(command)) {}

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
    try {
      child_ = spawnShell(command_, ends[0], subject());
    } catch (...) {
      ::close(ends[0]);
      ::close(ends[1]);
      throw;
    }
    ::close(ends[0]);
    take(ends[1], Wait::TIMED);
  }

 private:
  // A command that reads nothing is ended, so that the wait for it at the close does not
  // last for ever as well.
  [[noreturn]] void timedOut() override {
    if (child_ > 0) commandEnded_ = kill(child_, SIGTERM) == 0;
    DescriptorPort::timedOut();
  }

  // The spooler lost the listing when the command exited with a failure or was killed.
  void ended() override {
    if (child_ <= 0) return;
    // A command already sent SIGTERM gets a second more, then SIGKILL.
    const std::optional<int> waited =
        waitForChild(child_, commandEnded_ ? std::chrono::seconds(1) : timeout());
    child_ = -1;
    if (!waited) {
      raiseHostError(DEVICE_TIMEOUT,
                     subject() + ": did not end within " + secondsText() + " after the last byte");
    }
    const int status = *waited;
    if (status < 0) raiseHostError(HostRequest::PRINTER_CLOSE, Errno{errno}, subject());
    if (WIFSIGNALED(status)) {
      raiseHostError(DEVICE_FAULT,
                     subject() + ": killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
      raiseHostError(DEVICE_FAULT,
                     subject() + ": exited with status " + std::to_string(WEXITSTATUS(status)));
    }
  }

  std::string command_;
  pid_t child_ = -1;
  bool commandEnded_ = false;  // the command was sent SIGTERM at a time-out
};

}  // namespace

std::unique_ptr<PrinterPort> makeCommandPort(std::string command, std::chrono::seconds timeout) {
  return std::make_unique<CommandPort>(std::move(command), timeout);
}

}  // namespace booklist
