// Test support: runs the built booklist binary with redirected streams, and temporary
// directories that clean up after themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace booklist::testkit {

// The booklist executable that this test binary was built with.
std::string binaryPath();
// The repository's top folder.
std::string sourceDir();

struct RunOptions {
  std::string input;                       // bytes given as standard input
  std::map<std::string, std::string> env;  // environment (nothing else is inherited but PATH)
  std::string workDir;                     // working directory; empty: the test's own
  bool inheritEnvironment = false;         // start from the test's environment
  int timeoutSeconds = 60;                 // killed with SIGKILL after this
  std::string program;                     // empty: binaryPath()
  long fileSizeLimit = -1;                 // RLIMIT_FSIZE in bytes (SIGXFSZ default); -1: none
  bool outputReaderGone = false;           // standard output: a pipe nobody reads any more
  int signalToSend = 0;                    // sent once, signalDelayMicroseconds after the start
  long signalDelayMicroseconds = 0;
};

struct RunResult {
  int exitStatus = -1;  // exit code, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

// Runs the program in a new session, so that it has no controlling terminal: the
// screen does not exist for it, and standard input and output are not the console.
// When BOOKLIST_VALGRIND names valgrind, the booklist binary runs under its memcheck, and
// a memory error or leak makes the exit status VALGRIND_ERROR_STATUS.
RunResult runProcess(const RunOptions& options);

// Runs COMMANDLINE with /bin/sh in a new session, with PATH and ENV as its environment.
RunResult runShell(const std::string& commandLine,
                   const std::map<std::string, std::string>& env = {});

// What COMMAND (through /bin/sh, in the test's own environment) writes to standard output.
std::string commandOutput(const std::string& command);
inline constexpr int VALGRIND_ERROR_STATUS = 99;  // no error number of the program

// A fresh directory below $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Polls `condition` every few milliseconds until it holds or `deadline` has passed;
// whether it came to hold. The deadline is generous: a loaded machine is slow, not wrong.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Whether process `pid` has taken every signal sent to it (none is pending for it), or is
// gone.
bool signalsTaken(pid_t pid);
// The kernel function process `pid` waits in ("do_sys_poll", "pipe_write", ...) while it
// sleeps with every signal taken; "" while it runs, has a signal to take, or is gone.
std::string sleepsIn(pid_t pid);

}  // namespace booklist::testkit
