// The real printer port: the choice of target, the error mapping, and listings written
// to a FIFO, a device, a size-limited file and spooler commands.
#include "host/printer/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "errors/run_error.h"
#include "host/process/fatal_signals.h"
#include "printout/printer_fixture.h"
#include "support/fifo_reader.h"
#include "support/process.h"

namespace booklist {
namespace {

using testkit::FifoReader;
using testkit::makeFifo;
using testkit::printListing;
using testkit::raisedError;
using testkit::readFile;
using testkit::RecordingPort;
using testkit::smallListing;
using testkit::TempDir;
using testkit::writeFile;

// The port of `target`, with the settings this process's environment gives.
std::unique_ptr<PrinterPort> portOf(const PrinterTarget& target) {
  // Paper and fonts come from the real environment, but the target is overwritten, so a printer
  // configured on the machine running the tests is never used.
  PrinterSettings settings = printerSettings(*makeProcessHost());
  settings.target = target;
  return makePrinterPort(settings);
}
std::unique_ptr<PrinterPort> pathPort(const std::string& path) {
  return portOf({PrinterTarget::Kind::Path, path});
}
std::unique_ptr<PrinterPort> commandPort(const std::string& command) {
  return portOf({PrinterTarget::Kind::Command, command});
}

// Runs `body` in a forked child; its exit code, or 1000 + the signal that ended it.
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and buffered output copied from the parent, which would
  // otherwise run or print twice. Only the low eight bits of the result survive, so exit codes
  // stay below 256 and cannot be confused with 1000 + a signal. Limits and handlers set in the
  // body end with the child.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The prefix decides, and the rest is kept as the text, even when empty as in "lp:". Whatever has
// no known prefix is a path: "lp" lacks the colon, and "./lp:x" is how to name a file that begins
// with "lp:".
TEST(PrinterTarget, ChosenFromTheEnvironment) {
  using Kind = PrinterTarget::Kind;
  const struct {
    std::string lpt1;
    Kind kind;
    std::string text;
  } cases[] = {
      {"|lp -d office", Kind::Command, "lp -d office"},
      {"/tmp/listing.txt", Kind::Path, "/tmp/listing.txt"},
      {"pdf:out.pdf", Kind::Pdf, "out.pdf"},
      {"lp:office/duplex", Kind::Spooler, "office/duplex"},
      {"lp:", Kind::Spooler, ""},
      {"lp", Kind::Path, "lp"},
      {"./lp:x", Kind::Path, "./lp:x"},
      {"", Kind::Default, ""},
  };
  for (const auto& c : cases) {
    const PrinterTarget target = choosePrinterTarget(c.lpt1);
    EXPECT_EQ(target.kind, c.kind) << c.lpt1;
    EXPECT_EQ(target.text, c.text) << c.lpt1;
  }
}

TEST(PrinterPort, RegularFileIsCreatedOrTruncated) {
  TempDir dir;
  const std::string file = dir.file("LISTING.PRN");
  for (const bool existed : {false, true}) {
    if (existed) writeFile(file, std::string(10000, 'z'));
    // The port is still alive when the file is read, so the listing must have arrived by the end
    // of printListing and not only when the port is destroyed.
    auto port = pathPort(file);
    EXPECT_EQ(printListing(*port), std::nullopt);
    EXPECT_EQ(readFile(file), smallListing()) << (existed ? "truncated" : "created");
  }
}

TEST(PrinterPort, FifoWithAReader) {
  TempDir dir;
  const std::string fifo = dir.file("lpt1");
  makeFifo(fifo);
  // The reader is set up before the port opens the FIFO, since a FIFO opened for writing needs a
  // reader.
  FifoReader printer(fifo);
  auto port = pathPort(fifo);
  EXPECT_EQ(printListing(*port), std::nullopt);
  // A FIFO's reader sees the end only after the last writer has closed, so the port goes before
  // the wait.
  port.reset();
  printer.endWait();
  EXPECT_EQ(printer.bytes(), smallListing());
}

// Opening /dev/full succeeds and each write to it fails with ENOSPC, so this is a fault while
// printing, not an unavailable device.
TEST(PrinterPort, FullDeviceIsADeviceFault) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto port = pathPort("/dev/full");
  EXPECT_EQ(printListing(*port), DEVICE_FAULT);
  EXPECT_EQ(port->kind(), PortKind::Device);
}

TEST(PrinterPort, FileSizeLimitInTheMiddleOfARecordLine) {
  TempDir dir;
  const std::string file = dir.file("LISTING.PRN");
  const std::string listing = smallListing();
  // Three bytes into the word, so the file may hold the listing up to and including "GRO".
  const std::size_t limit = listing.find("GROCERY") + 3;
  const int result = inChild([&] {
    // By default this signal would kill the child at the limit; ignored, the write fails with
    // EFBIG and the port can report it.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    auto port = pathPort(file);
    // 0 stands for a listing printed without an error, which lets the exit code carry both
    // outcomes.
    return numberValue(printListing(*port).value_or(ErrorNumber{0}));
  });
  EXPECT_EQ(result, numberValue(DEVICE_FAULT));
  EXPECT_EQ(readFile(file), listing.substr(0, limit));  // no line end added after the failure
}

TEST(PrinterPort, SpoolerCommandGetsTheListing) {
  TempDir dir;
  const std::string file = dir.file("spooled");
  auto port = commandPort("cat > '" + file + "'");
  EXPECT_EQ(printListing(*port), std::nullopt);
  // The port has not been destroyed yet, so printListing must already have waited for the command
  // to finish writing.
  EXPECT_EQ(readFile(file), smallListing());
}

TEST(PrinterPort, FailingSpoolerIsADeviceFaultAtClose) {
  // A failing exit after reading everything, a shell killed by a signal, and a failing exit
  // without reading a byte.
  const char* commands[] = {"cat > /dev/null; exit 1", "cat > /dev/null; kill -KILL $$", "exit 3"};
  for (const char* command : commands) {
    auto port = commandPort(command);
    EXPECT_EQ(printListing(*port), DEVICE_FAULT) << command;
  }
}

TEST(PrinterPort, SpoolerThatGoesAwayIsADeviceFault) {
  // The reader is gone before a megabyte fits in the pipe: EPIPE, and this process lives on.
  auto port = commandPort("exec true");
  PrinterDevice device(*port);
  const auto raised = raisedError([&] {
    for (int i = 0; i < 16; ++i)
      device.sendBytes(std::string(GATHER_LIMIT, '\t'));
    device.deliver();
  });
  EXPECT_EQ(raised, DEVICE_FAULT);
  // Closing judges the command's own exit status, which is 0 here, so the earlier write failure is
  // not raised a second time. An exception would fail the test.
  device.close();  // the command itself succeeded
}

// Making the port and the device raises nothing even for a hopeless target; the error waits for
// the first byte, and a lone '\r' is enough. The device then counts as not open, and closing it
// must be harmless.
TEST(PrinterPort, UnavailableAtTheFirstByte) {
  TempDir dir;
  const PrinterTarget targets[] = {
      {PrinterTarget::Kind::Path, dir.path()},
      {PrinterTarget::Kind::Path, dir.file("no/such/dir")},
      {PrinterTarget::Kind::Pdf, dir.file("no/such/dir/out.pdf")},
      {PrinterTarget::Kind::Pdf, dir.path()},
  };
  for (const auto& target : targets) {
    auto port = portOf(target);
    PrinterDevice device(*port);
    EXPECT_EQ(raisedError([&] { device.writeByte('\r'); }), DEVICE_UNAVAILABLE) << target.text;
    EXPECT_FALSE(device.isOpen());
    device.close();
  }
}

TEST(PrinterPort, FatalSignalDeliversTheGatheredBytes) {
  TempDir dir;
  const std::string file = dir.file("LISTING.PRN");
  std::string heading;
  {
    // The expected bytes come from the same heading sent through a recording port, delivered
    // explicitly.
    RecordingPort reference;
    PrinterDevice device(reference);
    PrintChannel channel(device);
    printPageHeading(channel, "1987", 1, 1);
    device.deliver();
    heading = reference.delivered;
  }
  const int result = inChild([&] {
    installFatalSignalHandlers();
    auto port = pathPort(file);
    PrinterDevice device(*port);
    PrintChannel channel(device);
    printPageHeading(channel, "1987", 1, 1);  // gathered, not yet delivered
    // The child never calls deliver, and death by a signal runs no destructors, so only the
    // handler can have written the file. It must then let SIGTERM end the process, as the parent
    // expects 1000 + SIGTERM and not the 0 below.
    raise(SIGTERM);
    return 0;
  });
  EXPECT_EQ(result, 1000 + SIGTERM);
  EXPECT_EQ(readFile(file), heading);
}

}  // namespace
}  // namespace booklist
