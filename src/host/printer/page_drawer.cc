// The drawing process: forked at the printer's first byte, it loads the PDF module, reads the
// printer's bytes from a pipe, writes the document into the descriptor it was given and
// reports each stage through a second pipe. The program itself never maps the page
// libraries, so whatever they do under a memory limit, the program's end is its own.
#include "host/printer/page_drawer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/write_all.h"
#include "host/printer/paper.h"
#include "host/printer/printer_wait.h"
#include "host/process/fatal_signals.h"
#include "pdf/pdf_module.h"

// The module's folder in an installed tree, relative to the program's own folder; the build
// passes the one its install rules use.
#ifndef BOOKLIST_PDF_MODULE_DIR
#define BOOKLIST_PDF_MODULE_DIR "../lib/booklist"
#endif

namespace booklist {

namespace {

// The folder of the running executable, with a trailing slash; empty when unknown.
std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof path) return {};
  const std::string exe(path, static_cast<std::size_t>(length));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The first usable module at the fixed places beside the executable: its own folder (the
// build tree) and the library folder of an installed tree. Nothing from the environment or
// the working directory takes part, so no outside input chooses the code that is loaded.
// `found` tells whether a file of the module's name stood at one of them.
const BooklistPdfModule* loadPdfModule(bool& found) {
  const std::string folder = executableFolder();
  if (folder.empty()) return nullptr;
  for (const char* place : {"", BOOKLIST_PDF_MODULE_DIR "/", "../lib/booklist/"}) {
    const std::string path = folder + place + PDF_MODULE_FILE;
    found = found || ::access(path.c_str(), F_OK) == 0;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    if (const void* table = ::dlsym(handle, PDF_MODULE_SYMBOL)) {
      return static_cast<const BooklistPdfModule*>(table);
    }
    ::dlclose(handle);  // a module of another version, or some other library
  }
  return nullptr;
}

// What the drawing process reports, one record per stage.
enum Stage : std::int32_t { NO_MODULE = 1, STARTED, FAILED, FINISHED };
struct Report {
  std::int32_t stage = 0;
  std::int32_t result = 0;  // the module's result, or an errno value of the byte pipe
  std::int32_t moduleFound = 0;
};

void send(int fd, Report report) {
  writeAll(fd, &report, sizeof report);
}

// False at the end of the pipe: the drawing process ended before it reported.
bool receive(int fd, Report& report) {
  const ssize_t n = retryInterrupted([&] { return ::read(fd, &report, sizeof report); });
  return n == static_cast<ssize_t>(sizeof report);
}

// The document's bytes, whose write-back starts at once, so that the program's fsync at the
// end waits only for the last of them (a memory file has none: nothing is asked there).
int writeToOutput(void* context, const unsigned char* bytes, std::size_t length) {
  const int fd = *static_cast<int*>(context);
  const int e = writeAll(fd, bytes, length);
  if (e == 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return e;
}

// The font files: opened without waiting and mapped only when they are regular files, so
// that a FIFO or a terminal where a font was is no font rather than a wait for ever.
const unsigned char* mapFontFile(const char* path, std::size_t* length) {
  const Descriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return nullptr;
  struct stat st {};
  void* bytes = MAP_FAILED;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  }
  if (bytes == MAP_FAILED) return nullptr;
  *length = static_cast<std::size_t>(st.st_size);
  return static_cast<const unsigned char*>(bytes);
}

void unmapFontFile(const unsigned char* bytes, std::size_t length) {
  ::munmap(const_cast<unsigned char*>(bytes), length);
}

}  // namespace

const BooklistPdfFiles FONT_FILES = {&mapFontFile, &unmapFontFile, 0};

namespace {

// The drawing process's own signals: every handler of the program's put back to the default,
// the write signals still ignored so that a failed write is a result it reports. A group of
// its own keeps the keyboard's and the window's signals to the program, which ends it.
void takeDrawingSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
  }
  ignoreWriteSignals();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setpgid(0, 0);
}

// The page libraries' complaints (fontconfig's, GLib's) never reach the terminal, where they
// would write over the screen.
void takeNoTerminal() {
  Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nothing) return;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::dup2(nothing.get(), fd);
  if (nothing.get() <= STDERR_FILENO) nothing.release();  // one of the three now
}

[[noreturn]] void drawPages(const BooklistPdfModule* module, PaperSize paper,
                            bool ownFontConfiguration, pid_t parent, int bytesIn, int report,
                            int output) {
  takeDrawingSignals();
  takeNoTerminal();
  // The drawing ends with the program, however the program ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  bool found = false;
  if (module == nullptr) module = loadPdfModule(found);
  if (module == nullptr) {
    send(report, {NO_MODULE, 0, found});
    ::_exit(0);
  }
  BooklistPdfListing* listing = nullptr;
  BooklistPdfFiles files = FONT_FILES;  // kept until the drawing ends: the fonts' unmap
  files.ownConfiguration = ownFontConfiguration ? 1 : 0;
  int result = module->create(paper, &writeToOutput, &output, &files, &listing);
  send(report, {STARTED, result, 1});
  if (result != 0) ::_exit(0);
  static char buffer[64 * 1024];
  for (;;) {
    // While the program has no byte for it, the drawing makes ahead what its end needs.
    pollfd waiting{bytesIn, POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 0) module->prepare(listing);
    const ssize_t n = retryInterrupted([&] { return ::read(bytesIn, buffer, sizeof buffer); });
    if (n == 0) break;
    result = n < 0 ? errno : module->feed(listing, buffer, static_cast<std::size_t>(n));
    if (result != 0) {
      send(report, {FAILED, result, 1});
      break;
    }
  }
  if (result == 0) send(report, {FINISHED, module->finish(listing), 1});
  // The listing's memory is given back, so that a leak checker that follows the process
  // sees none; no exit handlers: the fonts and caches go with the process.
  module->destroy(listing);
  ::_exit(0);
}

// The module's own result in words.
std::string moduleResultText(int result) {
  switch (result) {
    case BOOKLIST_PDF_NO_FONT:
      return "no monospaced font with the listing's characters is installed "
             "(apt install fonts-dejavu-core)";
    case BOOKLIST_PDF_RENDER_FAILED:
      return "the font could not be embedded in the document";
    case BOOKLIST_PDF_UNSUPPORTED:
      return "this build of the PDF module draws no pages";
    case BOOKLIST_PDF_NOT_DRAWING:
      return "the page drawing is not running";
    default:
      return "the page drawing failed (result " + std::to_string(result) + ")";
  }
}

// Raises a result of the drawing process in `request`: running out of memory is the same as
// anywhere else; a positive result is the errno value of a write or a read it made.
[[noreturn]] void raiseDrawingResult(HostRequest request, int result, const std::string& subject) {
  if (result == BOOKLIST_PDF_OUT_OF_MEMORY) raiseOutOfMemory();
  if (result > 0) raiseHostError(request, Errno{result}, subject);
  raiseHostFailure(request, subject, moduleResultText(result));
}

// The drawing process, for the fatal-signal hook.
std::atomic<pid_t> drawingChild{-1};

// The pipe of the printer's bytes holds this much, when the system lets it: the program
// reads and lays out the first pages while the drawing process loads its module and font.
constexpr int BYTE_PIPE_SIZE = 1024 * 1024;
// How often a wait for the drawing process looks whether it still works.
constexpr int LIFE_CHECK_MS = 100;

// What /proc tells of a process: whether it is stopped (by a signal or a tracer), and the
// processor time it has used, in clock ticks. Nothing when it cannot be read.
struct ProcessLife {
  bool stopped = false;
  unsigned long long ticks = 0;
};
std::optional<ProcessLife> lifeOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char text[512];
  const ssize_t n = retryInterrupted([&] { return ::read(fd.get(), text, sizeof text - 1); });
  fd.close();
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // The name in brackets may hold anything: the fields follow its last bracket.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return std::nullopt;
  char state = 0;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(at + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user,
                  &system) != 3)
    return std::nullopt;
  return ProcessLife{state == 'T' || state == 't', user + system};
}

}  // namespace

PageDrawer::~PageDrawer() {
  stop();
}

void PageDrawer::abandonOnFatalSignal() noexcept {
  const pid_t child = drawingChild.load();
  if (child > 0) ::kill(child, SIGKILL);
}

bool PageDrawer::start(int output, const std::string& subject, const PaperSize& paper) {
  begin(output, subject, paper);
  awaitReport();
  return takeStartReport();
}

void PageDrawer::begin(int output, const std::string& subject) {
  begin(output, subject, paperFromLocale(paperLocale_));
}

void PageDrawer::begin(int output, const std::string& subject, const PaperSize& paper) {
  subject_ = subject;
  started_ = false;
  completed_ = false;
  int bytes[2];
  int report[2];
  if (::pipe2(bytes, O_CLOEXEC) != 0) {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  }
  Descriptor bytesOut(bytes[0]);  // the drawing's end
  Descriptor bytesIn(bytes[1]);
  if (::pipe2(report, O_CLOEXEC) != 0) {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{errno}, subject);
  }
  Descriptor reportOut(report[0]);
  Descriptor reportIn(report[1]);  // the drawing's end
  // A smaller pipe only means that the program waits sooner for the drawing.
  ::fcntl(bytesIn.get(), F_SETPIPE_SZ, BYTE_PIPE_SIZE);
  addFatalSignalHook(&PageDrawer::abandonOnFatalSignal);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    bytesIn.close();
    reportOut.close();
    drawPages(module_, paper, ownFontConfiguration_, parent, bytesOut.get(), reportIn.get(),
              output);
  }
  const int forkErrno = errno;
  // The group is set on both sides of the fork, so that it is the child's from the moment
  // fork returns: a stop signal sent to the child before its own setpgid would find it in
  // the program's group, where (an orphaned group, say) it may be discarded.
  if (pid > 0) ::setpgid(pid, pid);
  bytesOut.close();
  reportIn.close();
  bytesIn_ = std::move(bytesIn);
  report_ = std::move(reportOut);
  if (pid < 0) {
    stop();
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{forkErrno}, subject);
  }
  child_ = pid;
  drawingChild.store(pid);
  // Writes wait in feed, where the time-out and the fatal signals are watched.
  ::fcntl(bytesIn_.get(), F_SETFL, ::fcntl(bytesIn_.get(), F_GETFL) | O_NONBLOCK);
}

void PageDrawer::settle() {
  if (child_ < 0 || started_) return;
  awaitReport();
  if (!takeStartReport()) raiseHostError(DEVICE_UNAVAILABLE, notInstalled());
}

bool PageDrawer::takeStartReport() {
  Report started;
  if (!receive(report_.get(), started)) raiseLost();
  started_ = true;
  if (started.stage == NO_MODULE) {
    stop();
    moduleFound_ = started.moduleFound != 0;
    return false;
  }
  if (started.result != 0) {
    stop();
    raiseDrawingResult(HostRequest::PRINTER_OPEN, started.result, subject_);
  }
  return true;
}

// The start report of a drawing begun behind the program's back: a start that failed is
// raised as soon as it is known.
void PageDrawer::takeStartReportIfThere() {
  if (started_ || !report_) return;
  pollfd ready{report_.get(), POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return;
  if (!takeStartReport()) raiseHostError(DEVICE_UNAVAILABLE, notInstalled());
}

std::string PageDrawer::notInstalled() const {
  return std::string("PDF output is not installed (") + PDF_MODULE_FILE +
         (moduleFound_ ? " cannot be loaded)" : " not found)");
}

void PageDrawer::feed(std::string_view bytes) {
  if (child_ < 0) raiseDrawingResult(HostRequest::PDF_FINISH, BOOKLIST_PDF_NOT_DRAWING, subject_);
  takeStartReportIfThere();
  // The time-out runs from the last byte the drawing took, as for any printer.
  std::optional<PrinterWait> wait;
  bool timedOut = false;
  const int e = writeAll(bytesIn_.get(), bytes.data(), bytes.size(), [&](int waits) {
    if (waits == 1) wait.emplace(bytesIn_.get(), timeout_);
    if (wait->untilWritable()) return true;
    timedOut = true;
    return false;
  });
  if (timedOut) raiseTimedOut();
  if (e != 0) raiseLost();
}

void PageDrawer::complete() {
  if (child_ < 0) raiseDrawingResult(HostRequest::PDF_FINISH, BOOKLIST_PDF_NOT_DRAWING, subject_);
  if (completed_) return;
  bytesIn_.close();
  if (!started_) {
    awaitReport();
    if (!takeStartReport()) raiseHostError(DEVICE_UNAVAILABLE, notInstalled());
  }
  awaitReport();
  Report finished;
  if (!receive(report_.get(), finished) || finished.stage != FINISHED) raiseLost();
  completed_ = true;
  result_ = finished.result;
}

void PageDrawer::finish() {
  complete();
  // The document is complete; the process has only to end.
  awaitReport();
  int status = 0;
  const pid_t waited = retryInterrupted([&] { return ::waitpid(child_, &status, 0); });
  child_ = -1;
  drawingChild.store(-1);
  report_.close();
  completed_ = false;
  if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    raiseHostError(DEVICE_FAULT, subject_ + ": the page drawing did not end normally");
  }
  if (result_ != 0) raiseDrawingResult(HostRequest::PDF_FINISH, result_, subject_);
}

// Until the drawing process reports or ends. It may take as long as it works; stopped (by
// SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU or a tracer), or using no processor time, it is a
// printer that takes no byte, and the time-out ends it.
void PageDrawer::awaitReport() {
  using namespace std::chrono;
  std::optional<ProcessLife> last = lifeOf(child_);
  auto idleSince = steady_clock::now();
  for (;;) {
    pollfd ready{report_.get(), POLLIN, 0};
    const int n = ::poll(&ready, 1, LIFE_CHECK_MS);
    if (n > 0) return;  // a report, or the end of the pipe
    if (n < 0 && errno == EINTR) {
      endOnHeldFatalSignal();
      continue;
    }
    if (n < 0) return;  // the read that follows tells
    const std::optional<ProcessLife> now = lifeOf(child_);
    const bool idle = now && (now->stopped || (last && now->ticks == last->ticks));
    last = now;
    if (!idle) {
      idleSince = steady_clock::now();
    } else if (timeout_.count() > 0 && steady_clock::now() - idleSince >= timeout_) {
      raiseTimedOut();
    }
  }
}

// The drawing took no byte for the whole time-out: it is ended, and the printer timed out.
void PageDrawer::raiseTimedOut() {
  const std::optional<ProcessLife> life = child_ > 0 ? lifeOf(child_) : std::nullopt;
  stop();
  const auto n = timeout_.count();
  raiseHostError(DEVICE_TIMEOUT, subject_ + ": the page drawing " +
                                     (life && life->stopped ? "was stopped and " : "") +
                                     "took no byte for " + std::to_string(n) +
                                     (n == 1 ? " second" : " seconds"));
}

// The drawing process has gone, or said that it failed: its report, if it made one, or the
// signal that ended it, is the cause.
void PageDrawer::raiseLost() {
  bytesIn_.close();
  Report last;
  bool reported = static_cast<bool>(report_) && receive(report_.get(), last);
  if (reported && !started_) {
    started_ = true;
    if (last.stage == NO_MODULE) {
      moduleFound_ = last.moduleFound != 0;
      stop();
      raiseHostError(DEVICE_UNAVAILABLE, notInstalled());
    }
    if (last.result != 0) {
      stop();
      raiseDrawingResult(HostRequest::PRINTER_OPEN, last.result, subject_);
    }
    reported = receive(report_.get(), last);
  }
  reported = reported && last.stage == FAILED;
  int status = 0;
  const pid_t waited =
      child_ > 0 ? retryInterrupted([&] { return ::waitpid(child_, &status, 0); }) : -1;
  child_ = -1;
  drawingChild.store(-1);
  report_.close();
  if (reported) raiseDrawingResult(HostRequest::PDF_FINISH, last.result, subject_);
  if (waited > 0 && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    raiseHostError(DEVICE_FAULT, subject_ + ": the page drawing was killed by signal " +
                                     std::to_string(sig) + " (" + ::strsignal(sig) + ")");
  }
  raiseHostError(DEVICE_FAULT, subject_ + ": the page drawing ended before the document");
}

void PageDrawer::stop() noexcept {
  bytesIn_.close();
  report_.close();
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    retryInterrupted([&] { return ::waitpid(child_, &status, 0); });
  }
  child_ = -1;
  drawingChild.store(-1);
}

}  // namespace booklist
