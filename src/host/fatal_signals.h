// What happens when SIGTERM, SIGHUP or SIGQUIT ends the program: hooks that hand over
// what must not be lost (gathered printer bytes) and give the terminal back, then the
// signal's own default action.
#pragma once

namespace booklist {

// A hook runs inside the signal handler: it may only make async-signal-safe calls.
using FatalSignalHook = void (*)();

// Installs the handlers for SIGTERM, SIGHUP and SIGQUIT, and ignores the write signals
// (ignoreWriteSignals). Idempotent.
void installFatalSignalHandlers();

// Ignores SIGPIPE and SIGXFSZ: a closed pipe and the file-size limit fail a write with
// EPIPE and EFBIG, which its writer reports, and never end the program by themselves.
void ignoreWriteSignals();

// Hooks run in the order they were added; at most 8. Adding the same hook twice keeps one.
void addFatalSignalHook(FatalSignalHook hook);
void removeFatalSignalHook(FatalSignalHook hook);

// While one is held, a fatal signal is noted instead of acted on, so that what a write
// request in flight delivered can be accounted for before the hooks run; the hold's end
// then ends the program by that signal. Holds do not nest.
class FatalSignalHold {
 public:
  FatalSignalHold();
  ~FatalSignalHold();
  FatalSignalHold(const FatalSignalHold&) = delete;
  FatalSignalHold& operator=(const FatalSignalHold&) = delete;
};

// Ends the program now by the fatal signal noted during a hold, if there was one. For a
// write request that was interrupted before it delivered anything.
void endOnHeldFatalSignal();

}  // namespace booklist
