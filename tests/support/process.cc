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

}  // namespace

RunResult runProgram(const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> envStrings;
  if (options.inheritEnvironment) {
    for (char** e = environ; *e != nullptr; ++e)
      envStrings.emplace_back(*e);
  } else if (const char* path = std::getenv("PATH"); path && !options.env.contains("PATH")) {
    envStrings.push_back(std::string("PATH=") + path);
  }
  for (const auto& [name, value] : options.env)
    envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string program = options.program.empty() ? binaryPath() : options.program;
  std::vector<std::string> args{program};
  int timeoutSeconds = options.timeoutSeconds;
  const char* valgrind = std::getenv("BOOKLIST_VALGRIND");
  // A file-size limit would cut valgrind's own files short too, so such runs go without it.
  if (valgrind != nullptr && *valgrind != '\0' && options.program.empty() &&
      options.fileSizeLimit < 0) {
    args = {valgrind,
            "--quiet",
            "--error-exitcode=" + std::to_string(VALGRIND_ERROR_STATUS),
            "--leak-check=full",
            "--errors-for-leak-kinds=definite,possible",
            program};
    timeoutSeconds *= 10;
  }
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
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
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  setNonBlocking(in[1]);
  setNonBlocking(out[0]);
  setNonBlocking(err[0]);

  RunResult result;
  std::size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(timeoutSeconds);
  const auto signalAt = start + std::chrono::microseconds(options.signalDelayMicroseconds);
  bool signalPending = options.signalToSend != 0;
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int waitMs = 100;
    if (signalPending) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= signalAt) {
        kill(pid, options.signalToSend);
        signalPending = false;
      } else {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(signalAt - now).count();
        waitMs = static_cast<int>(std::min<long long>(waitMs, left));
      }
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), waitMs) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w =
            write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.output : result.errors)
            .append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
    // What valgrind found is only told on standard error: show it with the failure.
    if (args.size() > 1 && result.exitStatus == VALGRIND_ERROR_STATUS) {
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
  return runProgram(options);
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
