// The printer device: lazy open, column count, CR LF, the break at 80, gathering, and
// what a failing port leaves behind.
#include "printout/printer_device.h"

#include <gtest/gtest.h>

#include <functional>

#include "errors/run_error.h"
#include "printout/page_layout.h"
#include "printout/printer_fixture.h"

namespace booklist {
namespace {

using testkit::makeRecord;
using testkit::Printer;
using testkit::RecordFields;
using testkit::RecordingPort;

// Drives a PrinterDevice, directly or through the page layout, against a port that records opens,
// closes, requests and delivered bytes. Bytes pass through the device, which opens the port when
// the first one arrives, keeps the column, adds line ends and gathers output until it is delivered
// or the device is closed. A port's failure comes back as a RunEnd with its error number, and the
// tests then check what had already reached the port.
TEST(PrinterDevice, OpensAtTheFirstByteAndClosesQuietlyWhenNeverOpened) {
  Printer idle;
  idle.device.deliver();
  idle.device.close();
  EXPECT_EQ(idle.port.opens, 0);
  EXPECT_EQ(idle.port.closes, 0);

  Printer printer;
  printer.device.writeByte('A');
  EXPECT_EQ(printer.port.opens, 1);
  printer.device.writeByte('B');
  printer.device.close();
  EXPECT_EQ(printer.port.opens, 1);
  EXPECT_EQ(printer.port.closes, 1);
  EXPECT_EQ(printer.port.delivered, "AB");  // close delivers what was gathered, adds nothing
}

// A port that failed to open must not be closed afterwards, so the later close has to pass without
// touching it.
TEST(PrinterDevice, OpenFailureRaisesAndLeavesItClosed) {
  Printer printer;
  printer.port.failOpen(DEVICE_UNAVAILABLE);
  try {
    printer.device.writeByte('A');
    FAIL() << "no error";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.number, DEVICE_UNAVAILABLE);
  }
  EXPECT_FALSE(printer.device.isOpen());
  printer.device.close();
  EXPECT_EQ(printer.port.closes, 0);
}

// Bytes from 0x20 up count one position each, 0x7f and above included. CR returns to 0, BS steps
// back but not below 0, and other control bytes leave the count alone. The last case takes 26
// bytes, one of them NUL, which gives 25. The split literal keeps "def" from being read as more
// hex digits of \x1f.
TEST(PrinterDevice, ColumnCount) {
  const struct {
    std::string bytes;
    int column;
  } cases[] = {
      {"abc", 3},
      {"abc\r", 0},
      {"ab\b", 1},
      {"\b", 0},
      {std::string("a\n\f\t\0\x1b", 6), 1},
      {"\x7f\x80\xff", 3},
      {"abc\rde", 2},
      // Control bytes at every place of a long run, bytes from 0x80 up among printable ones.
      {"abcdefgh\rijk", 3},
      {"abcdefghijklmn\bo", 14},
      {"abcdefghijklmno\x1f", 15},
      {"abc\x1f"
       "defgh",
       8},
      {" \x1f\x20", 2},
      {"\x80\x9f\xa0\xff\x7f\xfe\xc0\x81\x90 abcde", 15},
      {std::string("abcdefghijkl\0mnopqrstuvwxyz", 26), 25},
  };
  for (const auto& c : cases) {
    Printer printer;
    printer.device.sendBytes(c.bytes);
    EXPECT_EQ(printer.device.column(), c.column) << ::testing::PrintToString(c.bytes);
  }
}

// The break comes as soon as position 80 is filled, without waiting for another byte, so a line
// end right after it gives an empty line. A run that doesn't fit is split, not moved: after 10
// positions, 70 of the 80 x's finish the line and 10 start the next.
TEST(PrinterDevice, LineEndsAndTheBreakAtEighty) {
  const std::string row(80, 'x');
  const struct {
    const char* name;
    std::function<void(PrinterDevice&)> send;
    std::string bytes;
  } cases[] = {
      {"line end", [](PrinterDevice& d) { d.endLine(); }, "\r\n"},
      {"CR byte brings its LF", [](PrinterDevice& d) { d.writeByte('\r'); }, "\r\n"},
      {"CR byte, then line end", [](PrinterDevice& d) { d.writeByte('\r'), d.endLine(); },
       "\r\n\r\n"},
      {"LF byte after a CR byte is sent",
       [](PrinterDevice& d) { d.writeByte('\r'), d.writeByte('\n'); }, "\r\n\n"},
      {"80 positions break", [&](PrinterDevice& d) { d.sendBytes(row); }, row + "\r\n"},
      {"81st byte starts the next line", [&](PrinterDevice& d) { d.sendBytes(row + "y"); },
       row + "\r\ny"},
      {"break then line end: an empty line",
       [&](PrinterDevice& d) { d.sendBytes(row), d.endLine(); }, row + "\r\n\r\n"},
      {"control bytes do not break", [&](PrinterDevice& d) { d.sendBytes(row.substr(1) + "\t"); },
       row.substr(1) + "\t"},
      {"a run breaks at 80 after earlier items",
       [&](PrinterDevice& d) { d.sendBytes("abcdefghij"), d.sendBytes(row); },
       "abcdefghij" + row.substr(10) + "\r\n" + row.substr(70)},
      {"a CR inside a long run",
       [](PrinterDevice& d) { d.sendBytes("abcdefghijklmnopq\rrstuvwxyz0123456789"); },
       "abcdefghijklmnopq\r\nrstuvwxyz0123456789"},
  };
  for (const auto& c : cases) {
    Printer printer;
    c.send(printer.device);
    EXPECT_EQ(printer.bytes(), c.bytes) << c.name;
  }
}

TEST(PrinterDevice, StreamGathersUntilDelivered) {
  Printer printer(PortKind::Stream);
  printPageHeading(printer.channel, "1987", 1, 1);
  printColumnHeading(printer.channel);
  EXPECT_TRUE(printer.port.requests.empty());
  printer.device.deliver();
  EXPECT_EQ(printer.port.requests.size(), 1u);

  // More than GATHER_LIMIT within one step goes out in full requests.
  printer.device.sendBytes(std::string(GATHER_LIMIT + 10, '\t'));
  // Tabs take no position, so no line break adds bytes to the count. One full request goes out and
  // the ten bytes left over stay gathered.
  ASSERT_EQ(printer.port.requests.size(), 2u);
  EXPECT_EQ(printer.port.requests[1], GATHER_LIMIT);
}

TEST(PrinterDevice, DeviceGetsOneOperationPerRequest) {
  Printer printer(PortKind::Device);
  printPageHeading(printer.channel, "1987", 1, 1);
  // Read without a deliver call, since a port of kind Device has received the whole heading by the
  // time the print call returns.
  const std::size_t heading = printer.port.delivered.size();
  printRecordLine(printer.channel, makeRecord({}));
  ASSERT_EQ(printer.port.requests.size(), 2u);
  EXPECT_EQ(printer.port.requests[0], heading);
  EXPECT_EQ(printer.port.requests[1], 62u);  // 60 positions and CR LF
}

TEST(PrinterDevice, ShortWritesDeliverEverythingInOrder) {
  Printer whole;
  printPageHeading(whole.channel, "1987", 1, 1);
  Printer trickle;
  trickle.port.limitWrites(7);
  printPageHeading(trickle.channel, "1987", 1, 1);
  EXPECT_EQ(trickle.bytes(), whole.bytes());
  // The heading is 77 bytes: two empty lines (4), 71 positions and a CR LF. At no more than 7
  // bytes a request, that takes at least 11 requests.
  EXPECT_GT(trickle.port.requests.size(), 10u);
}

TEST(PrinterDevice, CloseReportsThePortsFailure) {
  Printer printer;
  printer.port.failClose(DEVICE_FAULT);
  printer.device.writeByte('A');
  try {
    printer.device.close();
    FAIL() << "no error";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.number, DEVICE_FAULT);
  }
  // The gathered byte goes out before the port is closed, so a failing close doesn't lose it.
  EXPECT_EQ(printer.port.delivered, "A");
}

TEST(PrinterDevice, FailureAtEveryByteLeavesExactlyTheBytesBefore) {
  const std::string listing = testkit::smallListing();
  const ErrorNumber errors[] = {DEVICE_TIMEOUT, DEVICE_FAULT, OUT_OF_PAPER, DEVICE_IO_ERROR};
  // A write limit of 0 means no limit. The limit of 5 makes failures fall between the parts of a
  // request that is sent in pieces.
  const struct {
    PortKind kind;
    std::size_t writeLimit;
  } ports[] = {{PortKind::Stream, 0}, {PortKind::Device, 0}, {PortKind::Stream, 5}};
  for (const auto& p : ports) {
    for (std::size_t at = 0; at < listing.size(); ++at) {
      const ErrorNumber error = errors[at % 4];
      RecordingPort port(p.kind);
      port.limitWrites(p.writeLimit);
      port.failAt(at, error);
      const auto raised = testkit::printListing(port);  // the run, then its end
      const std::string where =
          "failure at byte " + std::to_string(at) + ", write limit " + std::to_string(p.writeLimit);
      EXPECT_EQ(raised, error) << where;
      // The delivered bytes must be an exact prefix of the listing: nothing sent twice, and
      // nothing sent after the failure when the run is ended.
      EXPECT_EQ(port.delivered, listing.substr(0, at)) << where;
      // One close is expected even when byte 0 fails, because the port was opened before that byte
      // was written.
      EXPECT_EQ(port.closes, 1) << where;
    }
  }
}

}  // namespace
}  // namespace booklist
