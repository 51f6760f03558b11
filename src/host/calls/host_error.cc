// Host failures as error numbers: every request of the file system, the printer ports
// and the PDF document comes here.
#include "host/calls/host_error.h"

#include <linux/lp.h>

#include <cerrno>
#include <cstring>

namespace booklist {

ErrorNumber errorNumberFor(HostRequest request, Errno err) {
  const int e = err.value;
  switch (request) {
    case HostRequest::PRINTER_OPEN:
      // A path that cannot be opened, a command that cannot be started, a PDF that
      // cannot be begun: the printer cannot be had.
      return DEVICE_UNAVAILABLE;
    case HostRequest::PRINTER_WRITE:
    case HostRequest::PRINTER_CLOSE:
      if (e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT) return DEVICE_TIMEOUT;
      if (e == EPIPE || e == ENOSPC || e == EFBIG || e == EDQUOT) return DEVICE_FAULT;
      return DEVICE_IO_ERROR;
    case HostRequest::PDF_FINISH:
    case HostRequest::SPOOLER_SUBMIT:
      return DEVICE_FAULT;  // the document is lost, whatever lost it
    default:
      break;
  }
  if (e == EIO) return DEVICE_IO_ERROR;
  if (e == EMFILE || e == ENFILE) return PATH_FILE_ACCESS_ERROR;
  switch (request) {
    case HostRequest::DRIVE_ROOT:
      return DISK_NOT_READY;
    case HostRequest::DIRECTORY:
      // ELOOP: a symbolic link, which is not followed and so is no directory.
      if (e == ENOENT || e == ENOTDIR || e == ELOOP) return PATH_NOT_FOUND;
      return PATH_FILE_ACCESS_ERROR;
    case HostRequest::FILE_CREATE:
      if (e == EROFS) return PERMISSION_DENIED;
      if (e == ENOSPC || e == EDQUOT) return TOO_MANY_FILES;
      if (e == ENOENT || e == ENOTDIR) return PATH_NOT_FOUND;
      return PATH_FILE_ACCESS_ERROR;
    case HostRequest::FILE_LENGTH:
      return BAD_RECORD_NUMBER;
    default:
      return PATH_FILE_ACCESS_ERROR;
  }
}

ErrorNumber errorNumberFor(HostRequest request) {
  switch (request) {
    case HostRequest::PRINTER_OPEN:
      return DEVICE_UNAVAILABLE;
    case HostRequest::PRINTER_WRITE:
      return DEVICE_IO_ERROR;
    case HostRequest::PRINTER_CLOSE:
    case HostRequest::PDF_FINISH:
    case HostRequest::SPOOLER_SUBMIT:
      return DEVICE_FAULT;
    default:
      return PATH_FILE_ACCESS_ERROR;
  }
}

std::optional<ErrorNumber> parallelStatusError(int status, std::string_view* what) {
  std::string_view words;
  std::optional<ErrorNumber> number;
  if (status & LP_POUTPA) {
    number = OUT_OF_PAPER, words = "out of paper";
  } else if (!(status & LP_PSELECD)) {
    number = DEVICE_TIMEOUT, words = "off-line";  // not ready
  } else if (!(status & LP_PERRORP)) {
    number = DEVICE_FAULT, words = "printer error";  // the error line is active low
  }
  if (what != nullptr) *what = words;
  return number;
}

std::string errnoText(Errno err) {
  char buffer[256];
  // The GNU strerror_r: returns the text, which may or may not be in `buffer`.
  return ::strerror_r(err.value, buffer, sizeof buffer);
}

void raiseHostError(HostRequest request, Errno err, std::string_view subject) {
  std::string cause(subject);
  cause += ": ";
  cause += errnoText(err);
  raiseHostError(errorNumberFor(request, err), std::move(cause));
}

void raiseHostFailure(HostRequest request, std::string_view subject, std::string_view what) {
  std::string cause(subject);
  cause += ": ";
  cause += what;
  raiseHostError(errorNumberFor(request), std::move(cause));
}

void raiseHostError(ErrorNumber number, std::string cause) {
  raiseRunError(number, std::move(cause));
}

}  // namespace booklist
