// The fatal-signal handlers and their hooks.
#include "host/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <utility>

namespace booklist {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};

std::array<std::atomic<FatalSignalHook>, 8> hooks{};
volatile sig_atomic_t holding = 0;
volatile sig_atomic_t heldSignal = 0;

[[noreturn]] void endBySignal(int signo) {
  for (auto& slot : hooks) {
    if (FatalSignalHook hook = slot.load()) hook();
  }
  // The program dies of the signal itself, so that a parent sees how it ended. Inside the
  // handler the signal is blocked and strikes when the handler returns.
  signal(signo, SIG_DFL);
  raise(signo);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signo);
  sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  _exit(128 + signo);
}

void onFatalSignal(int signo) {
  if (holding) {
    heldSignal = signo;
    return;  // the interrupted request returns, and the hold's end acts
  }
  endBySignal(signo);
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
  ignoreWriteSignals();
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int s : FATAL_SIGNALS)
    sigaddset(&action.sa_mask, s);  // one handler at a time
  for (int s : FATAL_SIGNALS)
    sigaction(s, &action, nullptr);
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
  endBySignal(signo);
}

void removeFatalSignalHook(FatalSignalHook hook) {
  for (auto& slot : hooks) {
    FatalSignalHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace booklist
