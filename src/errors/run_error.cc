// The error table, the ends a step raises, and the cause line.
#include "errors/run_error.h"

#include <array>
#include <utility>

namespace booklist {

namespace {

// Maps error numbers to message texts, raises the ends of a run as exceptions, and renders a cause
// as one printable line. The raising functions differ only in the RunEnd they throw, each with
// step 0.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 21> MESSAGES{{
    {OVERFLOW_ERROR, "Overflow"},
    {OUT_OF_MEMORY, "Out of memory"},
    {TYPE_MISMATCH, "Type mismatch"},
    {OUT_OF_STRING_SPACE, "Out of string space"},
    {DEVICE_TIMEOUT, "Device timeout"},
    {DEVICE_FAULT, "Device fault"},
    {OUT_OF_PAPER, "Out of paper"},
    {FILE_NOT_FOUND, "File not found"},
    {BAD_FILE_MODE, "Bad file mode"},
    {DEVICE_IO_ERROR, "Device I/O error"},
    {INPUT_PAST_END, "Input past end of file"},
    {BAD_RECORD_NUMBER, "Bad record number"},
    {BAD_FILE_NAME, "Bad file name"},
    {TOO_MANY_FILES, "Too many files"},
    {DEVICE_UNAVAILABLE, "Device unavailable"},
    {PERMISSION_DENIED, "Permission denied"},
    {DISK_NOT_READY, "Disk not ready"},
    {DISK_MEDIA_ERROR, "Disk-media error"},
    {PATH_FILE_ACCESS_ERROR, "Path/File access error"},
    {PATH_NOT_FOUND, "Path not found"},
    {UNPRINTABLE_ERROR, "Unprintable error"},
}};

}  // namespace

std::string_view messageText(ErrorNumber number) {
  for (const auto& [n, text] : MESSAGES) {
    if (n == number) return text;
  }
  // This recursion ends after one call because the table has a row for UNPRINTABLE_ERROR; without
  // that row it would never stop.
  return messageText(UNPRINTABLE_ERROR);
}

void raiseRunError(ErrorNumber number, std::string cause) {
  throw RunEnd{RunEnd::Kind::ERROR, number, 0, std::move(cause)};
}

void raiseOutOfMemory() {
  // The cause stays empty, so no text has to be built when memory has run out.
  throw OutOfMemoryEnd();
}

void breakRun() {
  // The kind marks the break; the number merely repeats RunEnd's default.
  throw RunEnd{RunEnd::Kind::BREAK, UNPRINTABLE_ERROR, 0, {}};
}

void endRun() {
  throw RunEnd{};
}

std::string printableText(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, 0x9B would be negative and its shifted value would index outside
    // DIGITS.
    const auto byte = static_cast<unsigned char>(c);
    // ESC (0x1B) becomes \x1b, and a backslash becomes \x5c, so escapes stay unambiguous.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += DIGITS[byte >> 4];
      shown += DIGITS[byte & 0xF];
    }
  }
  return shown;
}

std::string causeLine(std::string_view cause) {
  return "booklist: " + printableText(cause) + "\n";
}

}  // namespace booklist
