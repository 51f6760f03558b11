// The one mapping from a host failure to an error number, and the cause it records.
#include "host/calls/host_error.h"

#include <linux/lp.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace booklist {
namespace {

// The number depends on the pair, not on the errno alone: EIO is 57 for PRINTER_WRITE, 68 for
// PRINTER_OPEN and 25 for PDF_FINISH. A change to one request's mapping therefore needs its own
// rows here.
TEST(HostError, NumberByRequestAndErrno) {
  using R = HostRequest;
  const struct {
    R request;
    int err, number;
  } cases[] = {
      {R::PRINTER_WRITE, EAGAIN, 24},  {R::PRINTER_WRITE, ETIMEDOUT, 24},
      {R::PRINTER_WRITE, EPIPE, 25},   {R::PRINTER_WRITE, ENOSPC, 25},
      {R::PRINTER_WRITE, EFBIG, 25},   {R::PRINTER_CLOSE, EDQUOT, 25},
      {R::PRINTER_WRITE, EIO, 57},     {R::PRINTER_WRITE, EBADF, 57},
      {R::PRINTER_CLOSE, EINVAL, 57},  {R::PRINTER_OPEN, EISDIR, 68},
      {R::PRINTER_OPEN, EIO, 68},      {R::PDF_FINISH, EIO, 25},
      {R::PDF_FINISH, EFBIG, 25},      {R::DRIVE_ROOT, ENOENT, 71},
      {R::DRIVE_ROOT, EIO, 57},        {R::DIRECTORY, ELOOP, 76},
      {R::DIRECTORY, EACCES, 75},      {R::FILE_CREATE, EROFS, 70},
      {R::FILE_CREATE, ENOSPC, 67},    {R::FILE_CREATE, ENOTDIR, 76},
      {R::FILE_LENGTH, EOVERFLOW, 63}, {R::FILE_READ, EMFILE, 75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberValue(errorNumberFor(c.request, Errno{c.err})), c.number)
        << "request " << static_cast<int>(c.request) << " errno " << c.err;
  }
}

TEST(HostError, FromParallelPortStatus) {
  // LP_PERRORP is an active-low line, so the bit being set means no error. A ready printer shows
  // both bits; LP_PERRORP alone is a printer not selected (24), LP_PSELECD alone is one that
  // signals an error (25).
  const int ready = LP_PSELECD | LP_PERRORP;
  const struct {
    int status, number;
    std::string_view what;
  } cases[] = {
      {ready, 0, ""},
      {ready | LP_POUTPA, 27, "out of paper"},
      {LP_POUTPA, 27, "out of paper"},  // out of paper wins over the other lines
      {LP_PERRORP, 24, "off-line"},
      {LP_PSELECD, 25, "printer error"},
  };
  for (const auto& c : cases) {
    // Starts as "unset" so that the ready row, which expects "", proves the call writes the text
    // even when it returns no number.
    std::string_view what = "unset";
    const auto number = parallelStatusError(c.status, &what);
    // No number is compared as 0, which is how the table writes a ready printer.
    EXPECT_EQ(number ? numberValue(*number) : 0, c.number) << "status " << c.status;
    EXPECT_EQ(what, c.what) << "status " << c.status;
  }
}

TEST(HostError, CauseNamesTheSubjectAndTheSystemsText) {
  try {
    raiseHostError(HostRequest::PRINTER_OPEN, Errno{EISDIR}, "printer /tmp/out");
    FAIL() << "nothing raised";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.number, DEVICE_UNAVAILABLE);
    EXPECT_EQ(e.cause, "printer /tmp/out: Is a directory");
  }
}

// A failure no system call reported takes its number from the request alone.
TEST(HostError, FailureWithoutErrnoTakesTheRequestsNumber) {
  using R = HostRequest;
  // PRINTER_CLOSE is 25 here although EINVAL makes it 57 above: without an errno the request's own
  // default applies.
  const struct {
    R request;
    int number;
  } cases[] = {
      {R::PRINTER_OPEN, 68}, {R::PRINTER_WRITE, 57},  {R::PRINTER_CLOSE, 25},
      {R::PDF_FINISH, 25},   {R::SPOOLER_SUBMIT, 25}, {R::FILE_READ, 75},
  };
  for (const auto& c : cases) {
    try {
      raiseHostFailure(c.request, "printer pdf:/tmp/out.pdf", "the font could not be embedded");
      // ADD_FAILURE does not leave the test as FAIL would, so the remaining rows still run.
      ADD_FAILURE() << "nothing raised";
    } catch (const RunEnd& e) {
      EXPECT_EQ(numberValue(e.number), c.number) << "request " << static_cast<int>(c.request);
      EXPECT_EQ(e.cause, "printer pdf:/tmp/out.pdf: the font could not be embedded");
    }
  }
}

}  // namespace
}  // namespace booklist
