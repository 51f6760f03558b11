// The fatal-signal handlers and their hooks.
#include "host/fatal_signals.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace booklist {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};

std::array<std::atomic<FatalSignalHook>, 8> hooks{};

void onFatalSignal(int signo) {
  for (auto& slot : hooks) {
    if (FatalSignalHook hook = slot.load()) hook();
  }
  // The program dies of the signal itself, so that a parent sees how it ended.
  signal(signo, SIG_DFL);
  raise(signo);
}

}  // namespace

void installFatalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int s : FATAL_SIGNALS) sigaddset(&action.sa_mask, s);  // one handler at a time
  for (int s : FATAL_SIGNALS) sigaction(s, &action, nullptr);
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

void removeFatalSignalHook(FatalSignalHook hook) {
  for (auto& slot : hooks) {
    FatalSignalHook expected = hook;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace booklist
