// The one retry of a system call that a signal interrupted (EINTR) before it did anything:
// a signal whose handler returns (SIGINT outside a question, SIGWINCH, SIGCONT, SIGCHLD)
// never fails a request. Async-signal-safe when the call is.
#pragma once

#include <cerrno>

namespace booklist {

// Calls `call` until its result is not "-1 with errno EINTR"; `beforeRetry` runs before
// each new call (the end by a fatal signal noted meanwhile, for a write request).
template <typename Call, typename BeforeRetry>
auto retryInterrupted(Call call, BeforeRetry beforeRetry) {
  for (;;) {
    const auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
    beforeRetry();
  }
}

template <typename Call>
auto retryInterrupted(Call call) {
  return retryInterrupted(call, [] {});
}

}  // namespace booklist
