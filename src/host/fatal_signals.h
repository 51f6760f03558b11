// What happens when SIGTERM, SIGHUP or SIGQUIT ends the program: hooks that hand over
// what must not be lost (gathered printer bytes) and give the terminal back, then the
// signal's own default action.
#pragma once

namespace booklist {

// A hook runs inside the signal handler: it may only make async-signal-safe calls.
using FatalSignalHook = void (*)();

// Installs the handlers for SIGTERM, SIGHUP and SIGQUIT. Idempotent.
void installFatalSignalHandlers();

// Hooks run in the order they were added; at most 8. Adding the same hook twice keeps one.
void addFatalSignalHook(FatalSignalHook hook);
void removeFatalSignalHook(FatalSignalHook hook);

}  // namespace booklist
