// Test support: running the binary, temporary directories, whole files.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace booklist::testkit {

std::string binaryPath() {
  return BOOKLIST_BINARY;
}
std::string sourceDir() {
  return BOOKLIST_SOURCE_DIR;
}

namespace {

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The environment of a run: PATH (or the test's whole environment), then the options' own.
std::vector<std::string> environmentOf(const RunOptions& options) {
  std::vector<std::string> strings;
  if (options.inheritEnvironment) {
    for (char** e = environ; *e != nullptr; ++e)
      strings.emplace_back(*e);
  } else if (const char* path = std::getenv("PATH"); path && !options.env.contains("PATH")) {
    strings.push_back(std::string("PATH=") + path);
  }
  for (const auto& [name, value] : options.env)
    strings.push_back(name + "=" + value);
  return strings;
}

// The command line of a run, under valgrind's memcheck when BOOKLIST_VALGRIND names it,
// and how long it may take.
struct Command {
  std::vector<std::string> args;
  int timeoutSeconds;
  bool underValgrind() const { return args.size() > 1; }
};

Command commandOf(const RunOptions& options) {
  const std::string program = options.program.empty() ? binaryPath() : options.program;
  const char* valgrind = std::getenv("BOOKLIST_VALGRIND");
  // A file-size limit would cut valgrind's own files short too, so such runs go without it.
  if (valgrind == nullptr || *valgrind == '\0' || !options.program.empty() ||
      options.fileSizeLimit >= 0) {
    return {{program}, options.timeoutSeconds};
  }
  return {{valgrind, "--quiet", "--error-exitcode=" + std::to_string(VALGRIND_ERROR_STATUS),
           "--leak-check=full", "--errors-for-leak-kinds=definite,possible", program},
          options.timeoutSeconds * 10};
}

// The null-terminated array execve takes, pointing into `strings`.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The three pipes between the test and the program.
struct Pipes {
  int in[2];
  int out[2];
  int err[2];
};

// In the child: a session of its own, the pipes as its standard streams, the directory and
// the limits of the options, then the program.
[[noreturn]] void startProgram(const RunOptions& options, const Pipes& pipes, char* const* argv,
                               char* const* envp) {
  setsid();
  dup2(pipes.in[0], 0);
  dup2(pipes.out[1], 1);
  dup2(pipes.err[1], 2);
  for (const int* end : {pipes.in, pipes.out, pipes.err}) {
    close(end[0]);
    close(end[1]);
  }
  int gone[2];
  if (options.outputReaderGone && pipe(gone) == 0) {
    dup2(gone[1], 1);
    close(gone[0]);
    close(gone[1]);
  }
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
  signal(SIGPIPE, SIG_DFL);
  if (options.fileSizeLimit >= 0) {
    // The signal as a shell leaves it: the program itself must turn a write past the
    // limit into EFBIG rather than die of it.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// The test's ends of the pipes, non-blocking; -1 once closed.
struct Ends {
  int input;
  int output;
  int errors;
};

// Reads what `fd` has into `into`; false once it has ended.
bool readInto(int fd, std::string& into) {
  char buffer[65536];
  const ssize_t r = read(fd, buffer, sizeof buffer);
  if (r > 0) into.append(buffer, static_cast<std::size_t>(r));
  return r > 0 || (r < 0 && errno == EAGAIN);
}

// While the program runs: its input written, its output and errors read, the signal sent
// on time, the program killed at the deadline.
void exchange(pid_t pid, const RunOptions& options, Ends ends, int timeoutSeconds,
              RunResult& result) {
  std::size_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(timeoutSeconds);
  const auto signalAt = start + std::chrono::microseconds(options.signalDelayMicroseconds);
  bool signalPending = options.signalToSend != 0;
  while (ends.output >= 0 || ends.errors >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int waitMs = 100;
    if (signalPending && now >= signalAt) {
      kill(pid, options.signalToSend);
      signalPending = false;
    } else if (signalPending) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(signalAt - now).count();
      waitMs = static_cast<int>(std::min<long long>(waitMs, left));
    }
    pollfd fds[3];
    int n = 0;
    if (ends.output >= 0) fds[n++] = {ends.output, POLLIN, 0};
    if (ends.errors >= 0) fds[n++] = {ends.errors, POLLIN, 0};
    if (ends.input >= 0) fds[n++] = {ends.input, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), waitMs) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == ends.input) {
        const ssize_t w =
            write(ends.input, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          close(ends.input);
          ends.input = -1;
        }
        continue;
      }
      const bool isOutput = fds[i].fd == ends.output;
      int& end = isOutput ? ends.output : ends.errors;
      if (!readInto(end, isOutput ? result.output : result.errors)) {
        close(end);
        end = -1;
      }
    }
  }
  for (const int fd : {ends.input, ends.output, ends.errors}) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace

RunResult runProcess(const RunOptions& options) {
  Pipes pipes;
  if (pipe(pipes.in) != 0 || pipe(pipes.out) != 0 || pipe(pipes.err) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> environment = environmentOf(options);
  Command command = commandOf(options);
  const std::vector<char*> envp = pointersTo(environment);
  const std::vector<char*> argv = pointersTo(command.args);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) startProgram(options, pipes, argv.data(), envp.data());
  close(pipes.in[0]);
  close(pipes.out[1]);
  close(pipes.err[1]);
  Ends ends{pipes.in[1], pipes.out[0], pipes.err[0]};
  for (const int fd : {ends.input, ends.output, ends.errors})
    setNonBlocking(fd);
  if (options.input.empty()) {
    close(ends.input);
    ends.input = -1;
  }

  RunResult result;
  exchange(pid, options, ends, command.timeoutSeconds, result);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
    // What valgrind found is only told on standard error: show it with the failure.
    if (command.underValgrind() && result.exitStatus == VALGRIND_ERROR_STATUS) {
      std::fwrite(result.errors.data(), 1, result.errors.size(), stderr);
    }
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

RunResult runShell(const std::string& commandLine, const std::map<std::string, std::string>& env) {
  RunOptions options;
  options.program = "/bin/sh";
  options.input = commandLine + "\n";
  options.env = env;
  return runProcess(options);
}

std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/booklist-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission first, so that read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// The fields of /proc/PID/status; empty when the process is gone.
std::map<std::string, std::string> processStatus(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

bool nonePending(const std::map<std::string, std::string>& status) {
  for (const char* field : {"SigPnd", "ShdPnd"}) {
    const auto found = status.find(field);
    if (found != status.end() && found->second.find_first_not_of('0') != std::string::npos)
      return false;
  }
  return true;
}

}  // namespace

bool signalsTaken(pid_t pid) {
  const auto status = processStatus(pid);
  return status.empty() || status.at("State").starts_with("Z") || nonePending(status);
}

std::string sleepsIn(pid_t pid) {
  const auto sleeps = [pid] {
    const auto status = processStatus(pid);
    return !status.empty() && status.at("State").starts_with("S") && nonePending(status);
  };
  if (!sleeps()) return "";
  std::string where;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/wchan"), where);
  // Asked again: the process may have woken between the reads.
  return sleeps() ? where : "";
}

}  // namespace booklist::testkit
