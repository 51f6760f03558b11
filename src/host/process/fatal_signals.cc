// The fatal-signal handlers and their hooks, and the program's last line of defence: the
// handler of an exception that escapes and the turning of a failed allocation into error 7.
#include "host/process/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "errors/run_error.h"
#include "host/calls/write_all.h"

namespace booklist {

namespace {

// The signals that end a program whose code runs into them: each gives the terminal back
// first, then the action found at the start (the default, or a sanitizer's report) takes
// over. Never held: the code that raised one must not go on.
constexpr int FAULT_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// The faults of an instruction that runs again when the handler returns, and meets that
// action there with the fault's own details; any other is raised again.
constexpr int INSTRUCTION_FAULTS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The signals whose default action ends the program, taken unless the program was started
// with them ignored. SIGINT stands for Ctrl+Break (the terminal takes it), SIGPIPE and SIGXFSZ
// are write failures (ignoreWriteSignals); SIGKILL and SIGSTOP cannot be caught. The
// real-time signals are taken as well.
constexpr int ENDING_SIGNALS[] = {SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGPOLL, SIGPWR,  SIGSTKFLT};
// Taken whatever the program found, as they always were.
constexpr int ALWAYS_TAKEN[] = {SIGTERM, SIGHUP, SIGQUIT};

// Room for the handlers when the fault is an overflow of the stack itself.
constexpr std::size_t SIGNAL_STACK_SIZE = 64 * 1024;
alignas(16) char signalStack[SIGNAL_STACK_SIZE];

std::array<std::atomic<FatalSignalHook>, 8> hooks{};
volatile sig_atomic_t holding = 0;
volatile sig_atomic_t heldSignal = 0;
// The action of each signal before the program took it.
struct sigaction foundActions[NSIG];
// The process the hooks belong to: a child forked from it (the drawing process, before it
// puts its own signals in place) has copies of them that must not act on the terminal or
// the printer.
pid_t hooksProcess = -1;

template <std::size_t N>
bool isOneOf(int signo, const int (&signals)[N]) {
  for (int s : signals) {
    if (s == signo) return true;
  }
  return false;
}

bool isFault(int signo) {
  return isOneOf(signo, FAULT_SIGNALS);
}

// Each hook runs once, however many ends come through here, and only in the program's own
// process.
void runHooks() {
  if (getpid() != hooksProcess) return;
  for (auto& slot : hooks) {
    if (FatalSignalHook hook = slot.exchange(nullptr)) hook();
  }
}

// The hooks, then the signal's own action. `refaults`: raised by the instruction that runs
// again when the handler returns.
void endBySignal(int signo, bool refaults) {
  runHooks();
  if (isFault(signo)) {
    sigaction(signo, &foundActions[signo], nullptr);
  } else {
    signal(signo, SIG_DFL);
  }
  if (refaults) return;
  // The program dies of the signal itself, so that a parent sees how it ended. Inside the
  // handler the signal is blocked and strikes when the handler returns.
  raise(signo);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signo);
  sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  _exit(128 + signo);
}

void onFatalSignal(int signo, siginfo_t* info, void*) {
  // Raised by the kernel for the instruction (si_code above 0), not sent by a process.
  const bool refaults = isOneOf(signo, INSTRUCTION_FAULTS) && info != nullptr && info->si_code > 0;
  if (holding && !isFault(signo)) {
    heldSignal = signo;
    return;  // the interrupted request returns, and the hold's end acts
  }
  endBySignal(signo, refaults);
}

// The handler's stack of its own, unless one was set up already (by a sanitizer).
void takeSignalStack() {
  stack_t found{};
  if (sigaltstack(nullptr, &found) == 0 && !(found.ss_flags & SS_DISABLE)) return;
  stack_t own{};
  own.ss_sp = signalStack;
  own.ss_size = sizeof signalStack;
  sigaltstack(&own, nullptr);
}

void take(int signo, const struct sigaction& action, bool evenIfIgnored) {
  sigaction(signo, nullptr, &foundActions[signo]);
  if (!evenIfIgnored && foundActions[signo].sa_handler == SIG_IGN) return;
  sigaction(signo, &action, nullptr);
}

// An exception that nothing catches (or one thrown where none may be) would end the
// program with the terminal raw: the terminal is given back first and the cause told. Out
// of memory is error 7 there too; another error end keeps its number; anything else ends
// by SIGABRT, as an escaped exception does.
[[noreturn]] void onTerminate() {
  runHooks();
  int status = -1;
  std::string cause = "an unexpected failure ended the run";
  try {
    if (const std::exception_ptr escaped = std::current_exception()) {
      try {
        std::rethrow_exception(escaped);
      } catch (const std::bad_alloc&) {
        status = numberValue(OUT_OF_MEMORY);
        cause = std::string(messageText(OUT_OF_MEMORY));
      } catch (const RunEnd& end) {
        if (end.kind == RunEnd::Kind::ERROR) {
          status = numberValue(end.number);
          cause = end.cause.empty() ? std::string(messageText(end.number)) : end.cause;
        }
      } catch (const std::exception& e) {
        cause += ": ";
        cause += e.what();
      } catch (...) {
      }
    }
    const std::string line = causeLine(cause);
    writeAll(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
    // No memory even for the cause: the end itself still comes.
  }
  if (status >= 0) _exit(status);
  std::abort();
}

}  // namespace

void ignoreWriteSignals() {
  // A closed output pipe or printer pipe gives EPIPE; a write past the file-size limit
  // (ulimit -f) EFBIG. Either signal would end the program with no report and the
  // terminal raw.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void installFatalSignalHandlers() {
  static bool installed = false;
  if (std::exchange(installed, true)) return;  // the terminal asks again: once does
  hooksProcess = getpid();
  ignoreWriteSignals();
  takeSignalStack();
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // One handler at a time.
  sigemptyset(&action.sa_mask);
  for (int s : ALWAYS_TAKEN)
    sigaddset(&action.sa_mask, s);
  for (int s : FAULT_SIGNALS)
    sigaddset(&action.sa_mask, s);
  for (int s : ENDING_SIGNALS)
    sigaddset(&action.sa_mask, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    sigaddset(&action.sa_mask, s);
  for (int s : ALWAYS_TAKEN)
    take(s, action, true);
  for (int s : FAULT_SIGNALS)
    take(s, action, false);
  for (int s : ENDING_SIGNALS)
    take(s, action, false);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    take(s, action, false);
}

void installLastDefences() {
  installFatalSignalHandlers();
  std::set_terminate(onTerminate);
  std::set_new_handler(raiseOutOfMemory);
}

void addFatalSignalHook(FatalSignalHook hook) {
  for (auto& slot : hooks) {
    if (slot.load() == hook) return;
  }
  for (auto& slot : hooks) {
    FatalSignalHook empty = nullptr;
    if (slot.compare_exchange_strong(empty, hook)) return;
  }
}

FatalSignalHold::FatalSignalHold() {
  holding = 1;
}

FatalSignalHold::~FatalSignalHold() {
  holding = 0;
  endOnHeldFatalSignal();
}

void endOnHeldFatalSignal() {
  const int signo = heldSignal;
  if (signo == 0) return;
  holding = 0;
  endBySignal(signo, false);
}

void removeFatalSignalHook(FatalSignalHook hook) {
  for (auto& slot : hooks) {
    FatalSignalHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace booklist
