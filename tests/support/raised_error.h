// Test support: the end or the error number that a call raises, and both shown in words or
// numbers in a failed expectation.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "errors/run_error.h"

namespace booklist {

inline void PrintTo(ErrorNumber number, std::ostream* out) {
  *out << numberValue(number);
}

inline void PrintTo(RunEnd::Kind kind, std::ostream* out) {
  *out << (kind == RunEnd::Kind::LISTED  ? "LISTED"
           : kind == RunEnd::Kind::BREAK ? "BREAK"
                                         : "ERROR");
}

namespace testkit {

// Nothing when the call raises no error.
inline std::optional<ErrorNumber> raisedError(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::ERROR) return end.number;
    throw;
  }
  return std::nullopt;
}

// The kind of end a call raises; nothing when it raises none.
inline std::optional<RunEnd::Kind> raisedEnd(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunEnd& end) {
    return end.kind;
  }
  return std::nullopt;
}

}  // namespace testkit
}  // namespace booklist
