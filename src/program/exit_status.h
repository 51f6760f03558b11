// The exit statuses of the program, so that a calling script can tell the ends apart.
#pragma once

#include "errors/run_error.h"

namespace booklist {

// An exit status: a type of its own, so that an error number or an errno value never
// becomes one unsaid.
struct ExitStatus {
  int value;
  friend constexpr bool operator==(ExitStatus, ExitStatus) = default;
};

inline constexpr ExitStatus EXIT_LISTED{0};    // the normal end, and the end at the year question
inline constexpr ExitStatus EXIT_BREAK{130};   // Ctrl+C or Ctrl+Break in an answer
inline constexpr ExitStatus EXIT_ANSWERED{0};  // --help or --version answered
inline constexpr ExitStatus EXIT_USAGE{2};     // an argument the program does not take

// An error end exits with the error's number (53 for "File not found", ...).
constexpr ExitStatus exitStatusOf(ErrorNumber number) {
  return ExitStatus{numberValue(number)};
}

}  // namespace booklist
