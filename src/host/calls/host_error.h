// The one place where a failure of the host becomes the program's error number, and where
// its cause is put in plain words for the line the program's end writes to standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/run_error.h"

namespace booklist {

// An errno value. Kept apart from the program's error numbers and from exit statuses, so
// that one is never passed where the other is meant.
struct Errno {
  int value = 0;
};

// The request a host failure was met in: the same errno means different things in each.
enum class HostRequest {
  DRIVE_ROOT,      // the root folder of a drive
  DIRECTORY,       // a folder below a drive's root
  FILE_OPEN,       // the year file
  FILE_CREATE,     // the missing year file, created empty
  FILE_LENGTH,     // the year file's length
  FILE_READ,       // a record of the year file
  FILE_CLOSE,      // the year file, or the newly created one
  PRINTER_OPEN,    // a printer path, the spooler command, the PDF document
  PRINTER_WRITE,   // a write request to the printer
  PRINTER_CLOSE,   // the printer's last bytes, known only when it is closed
  PDF_FINISH,      // the PDF document drawn, completed and put in place
  SPOOLER_SUBMIT,  // the listing handed to the print scheduler as a job
};

ErrorNumber errorNumberFor(HostRequest request, Errno err);
// The number of a failure in `request` that no errno value describes.
ErrorNumber errorNumberFor(HostRequest request);

// The condition a parallel port's status byte (LPGETSTATUS) shows: out of paper, off-line
// or an error; nothing when it shows none. `what` receives the condition in words.
std::optional<ErrorNumber> parallelStatusError(int status, std::string_view* what = nullptr);

// Raises the error that `err` is in `request`; the cause reads "SUBJECT: <the system's
// text of err>".
[[noreturn]] void raiseHostError(HostRequest request, Errno err, std::string_view subject);

// Raises a failure in `request` that is no system call's (a result of the PDF module, a
// refusal of the print scheduler, a target that is not what it must be); the cause reads
// "SUBJECT: WHAT".
[[noreturn]] void raiseHostFailure(HostRequest request, std::string_view subject,
                                   std::string_view what);

// Raises `number` with a cause in the program's own words.
[[noreturn]] void raiseHostError(ErrorNumber number, std::string cause);

// The system's text of an errno value ("No such file or directory").
std::string errnoText(Errno err);

}  // namespace booklist
