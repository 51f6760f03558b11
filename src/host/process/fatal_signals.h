// What happens when a signal ends the program (SIGTERM, SIGHUP, SIGQUIT, a fault, an abort,
// any other signal whose default action ends it): hooks that hand over what must not be lost
// (gathered printer bytes), end the printer command and give the terminal back, then the
// signal's own action. Hooks run as well when an exception escapes.
#pragma once

namespace booklist {

// A hook runs inside the signal handler: it may only make async-signal-safe calls.
using FatalSignalHook = void (*)();

// Installs the handlers for every signal whose default action ends the program (those the
// program was started with ignored stay ignored, but SIGTERM, SIGHUP and SIGQUIT), and ignores
// the write signals (ignoreWriteSignals). Idempotent.
void installFatalSignalHandlers();

// The last line of defence, for the program's entry: the fatal-signal handlers; a handler
// for an exception that escapes (or is thrown where none may be), which runs the hooks and
// tells the cause on standard error; and a failed allocation raised as error 7 "Out of
// memory" (raiseOutOfMemory).
void installLastDefences();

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
