// The exit statuses of the program, so that a calling script can tell the ends apart.
#pragma once

namespace booklist {

inline constexpr int EXIT_LISTED = 0;   // the normal end, and the end at the year question
inline constexpr int EXIT_BREAK = 130;  // Ctrl+C or Ctrl+Break in an answer
// An error end exits with the error's number (53 for "File not found", ...).

}  // namespace booklist
