// Test support: the number of the RunError that a call raises.
#pragma once

#include <functional>

#include "errors/run_error.h"

namespace booklist::testkit {

// 0 when the call raises nothing.
inline int raisedError(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace booklist::testkit
