// Runs programs alternately and reports, for each, the median wall time, the median time
// until a text first appears on its standard output, and its peak resident memory.
//   run_timer [--runs N] [--stdin FILE | --pty] [--until TEXT] -- LABEL [NAME=VALUE...]
//             PROGRAM ARGS... [-- LABEL ...]
// With --pty each run has a fresh pseudo-terminal as its controlling terminal, standard
// input and output: a terminal that answers no request. Once TEXT shows there, Enter is
// typed.
// Each run forks (never vfork: the child's peak memory must not include this program's)
// and execs; the figures come from clock_gettime and wait4's rusage. A run that does not
// exit with 0 stops the measurement with exit status 1.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Program {
  std::string label;
  std::vector<std::string> assignments;  // NAME=VALUE for its environment
  std::vector<std::string> argv;
  std::vector<double> wallMs;
  std::vector<double> untilMs;
  std::vector<double> cpuMs;
  long maxRssKib = 0;
};

struct Options {
  int runs = 15;
  std::string stdinPath = "/dev/null";
  std::string until;  // empty: standard output goes to /dev/null
  bool pty = false;
};

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

[[noreturn]] void childExec(const Program& program, const Options& options, int outFd,
                            const char* ptyName) {
  if (ptyName != nullptr) {
    setsid();
    const int slave = open(ptyName, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
        dup2(slave, STDOUT_FILENO) < 0)
      _exit(126);
    close(slave);
    close(outFd);
  } else {
    const int in = open(options.stdinPath.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0) _exit(126);
  }
  for (const std::string& assignment : program.assignments) {
    const std::size_t eq = assignment.find('=');
    setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> args;
  for (const std::string& arg : program.argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// One run; false when it did not exit with 0.
bool runOnce(Program& program, const Options& options) {
  int ends[2] = {-1, -1};
  std::string ptyName;
  if (options.pty) {
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) return false;
    ptyName = ptsname(ends[0]);
    ends[1] = open("/dev/null", O_WRONLY);
  } else if (!options.until.empty() && pipe(ends) != 0) {
    return false;
  }
  const int outFd = ends[1] >= 0 ? ends[1] : open("/dev/null", O_WRONLY);
  const double start = nowMs();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) childExec(program, options, outFd, options.pty ? ptyName.c_str() : nullptr);
  close(outFd);
  double seen = -1.0;
  if (ends[0] >= 0) {
    std::string output;
    char chunk[4096];
    ssize_t n;
    // A pseudo-terminal's master reads EIO once the program's side is closed.
    while ((n = read(ends[0], chunk, sizeof chunk)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      output.append(chunk, static_cast<std::size_t>(n));
      if (seen < 0 && output.find(options.until) != std::string::npos) {
        seen = nowMs() - start;
        if (options.pty && write(ends[0], "\r", 1) != 1) return false;
      }
    }
    close(ends[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  const double wall = nowMs() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (!options.until.empty() && seen < 0) return false;
  program.wallMs.push_back(wall);
  if (seen >= 0) program.untilMs.push_back(seen);
  program.cpuMs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
                              1e3);
  program.maxRssKib = std::max(program.maxRssKib, usage.ru_maxrss);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: run_timer [--runs N] [--stdin FILE | --pty] [--until TEXT] -- LABEL "
               "[NAME=VALUE...] PROGRAM ARGS... [-- LABEL ...]\n");
  return 2;
}

// The options, then each program: "--", its label, its NAME=VALUE assignments, its command
// line. False on a command line that does not read so.
bool readCommandLine(int argc, char** argv, Options& options, std::vector<Program>& programs) {
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return false;
    if (option == "--pty") {
      options.pty = true;
    } else if (option == "--runs") {
      options.runs = std::atoi(argv[++i]);
    } else if (option == "--stdin") {
      options.stdinPath = argv[++i];
    } else if (option == "--until") {
      options.until = argv[++i];
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      if (i + 1 >= argc) return false;
      programs.push_back({});
      programs.back().label = argv[++i];
    } else if (programs.back().argv.empty() && arg.find('=') != std::string_view::npos) {
      programs.back().assignments.emplace_back(arg);
    } else {
      programs.back().argv.emplace_back(arg);
    }
  }
  if (programs.empty() || options.runs < 1) return false;
  return std::none_of(programs.begin(), programs.end(),
                      [](const Program& program) { return program.argv.empty(); });
}

void report(const std::vector<Program>& programs, const Options& options) {
  for (const Program& program : programs) {
    std::printf(
        "%-10s median %8.3f ms  min %8.3f  max %8.3f  cpu %8.3f ms", program.label.c_str(),
        median(program.wallMs), *std::min_element(program.wallMs.begin(), program.wallMs.end()),
        *std::max_element(program.wallMs.begin(), program.wallMs.end()), median(program.cpuMs));
    if (!program.untilMs.empty()) std::printf("  to text %7.3f ms", median(program.untilMs));
    std::printf("  peak RSS %6ld KiB\n", program.maxRssKib);
  }
  if (programs.size() == 2) {
    std::printf("ratio %s/%s: wall %.3f", programs[0].label.c_str(), programs[1].label.c_str(),
                median(programs[0].wallMs) / median(programs[1].wallMs));
    if (!options.until.empty()) {
      std::printf("  to text %+.3f ms", median(programs[0].untilMs) - median(programs[1].untilMs));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<Program> programs;
  if (!readCommandLine(argc, argv, options, programs)) return usage();

  // One warm-up run each (page cache, dynamic loader), then alternate the order.
  for (int run = -1; run < options.runs; ++run) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& program = programs[run % 2 == 0 ? k : programs.size() - 1 - k];
      if (!runOnce(program, options)) {
        std::fprintf(stderr, "run_timer: %s failed\n", program.label.c_str());
        return 1;
      }
      if (run < 0) {
        program.wallMs.clear();
        program.untilMs.clear();
        program.cpuMs.clear();
      }
    }
  }
  report(programs, options);
  return 0;
}
