// The ground every layer stands on: the numbered errors of a run with their texts, and the
// one value a run ends with, which any step may raise (an error, the break, the normal end).
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace booklist {

// Every error number this program raises: a type of its own, so that an errno value, an
// exit status or a plain integer never becomes one unsaid. A number without a text of its
// own is shown with the text of UNPRINTABLE_ERROR.
enum class ErrorNumber : std::uint8_t {
  OVERFLOW_ERROR = 6,
  OUT_OF_MEMORY = 7,
  TYPE_MISMATCH = 13,
  OUT_OF_STRING_SPACE = 14,
  DEVICE_TIMEOUT = 24,
  DEVICE_FAULT = 25,
  OUT_OF_PAPER = 27,
  FILE_NOT_FOUND = 53,
  BAD_FILE_MODE = 54,
  DEVICE_IO_ERROR = 57,
  INPUT_PAST_END = 62,
  BAD_RECORD_NUMBER = 63,
  BAD_FILE_NAME = 64,
  TOO_MANY_FILES = 67,
  DEVICE_UNAVAILABLE = 68,
  PERMISSION_DENIED = 70,
  DISK_NOT_READY = 71,
  DISK_MEDIA_ERROR = 72,
  PATH_FILE_ACCESS_ERROR = 75,
  PATH_NOT_FOUND = 76,
  UNPRINTABLE_ERROR = 255,
};
using enum ErrorNumber;

// The number as it is shown and as the exit status carries it.
constexpr int numberValue(ErrorNumber number) {
  return static_cast<int>(number);
}

// The message of an error number; "Unprintable error" for a number without one.
std::string_view messageText(ErrorNumber number);

// How a run ends: the normal end, the break, or an error with its number, the step in
// progress and the host's cause. The one type a step raises to end the run, caught only
// where the run is closed down, which fills in the step.
struct RunEnd {
  enum class Kind { LISTED, BREAK, ERROR };
  Kind kind = Kind::LISTED;
  ErrorNumber number = UNPRINTABLE_ERROR;  // an error end's error
  int step = 0;                            // an error end's step in progress
  // What the host said, in plain words ("printer /tmp/out: Is a directory"); empty when
  // the error is the program's own. Shown on standard error after the terminal is back.
  std::string cause;
};

// Ends the run with error `number`, and the host's cause if there is one: never returns.
[[noreturn]] void raiseRunError(ErrorNumber number, std::string cause = {});

// The end of a run that found no memory: error 7, the run's end like any other error, and a
// std::bad_alloc as well for code that knows only that (the libraries).
struct OutOfMemoryEnd : RunEnd, std::bad_alloc {
  OutOfMemoryEnd() : RunEnd{Kind::ERROR, OUT_OF_MEMORY, 0, {}} {}
};

// Raises OutOfMemoryEnd: the program's new handler, so that every allocation that fails
// ends the run with error 7.
[[noreturn]] void raiseOutOfMemory();

// Ends the run after Ctrl+C or Ctrl+Break in an answer: never returns. The line input
// calls it with the cursor already just behind the characters typed so far.
[[noreturn]] void breakRun();

// The normal end, the last step of the listing run: never returns.
[[noreturn]] void endRun();

// `text` as printable ASCII, for a line on standard error: every other byte, and the
// backslash, as \xNN (lower-case digits), so that no text from outside the program (an
// argument, a setting, a file or destination name, a scheduler's words) can send control
// sequences to the terminal that shows it.
std::string printableText(std::string_view text);

// The line on standard error that tells an end's cause: "booklist: CAUSE" and a line end,
// the cause made printable.
std::string causeLine(std::string_view cause);

}  // namespace booklist
