// Test helpers for the printout: the printer's channel over a recording port, and
// records built from their fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checkbook_generator.h"
#include "errors/run_error.h"
#include "printout/page_layout.h"
#include "printout/print_channel.h"
#include "printout/printer_device.h"
#include "support/raised_error.h"
#include "support/recording_port.h"
#include "yearfile/check_record.h"

namespace booklist::testkit {

struct Printer {
  explicit Printer(PortKind kind = PortKind::Stream) : port(kind) {}
  RecordingPort port;
  PrinterDevice device{port};
  PrintChannel channel{device};

  // Everything printed so far, delivered.
  const std::string& bytes() {
    device.deliver();
    return port.delivered;
  }
};

// The worked example's record unless told otherwise.
struct RecordFields {
  std::int16_t checkNumber = 101;
  std::string_view month = "JAN   ";
  std::string_view record = "GROCERY STORE  ";
  std::string_view comment = "FOOD           ";
  float amount = 45.67f;
  std::int16_t cancelled = 1;
};

// The record as a year file holds it, written by the one test encoder.
inline CheckRecord makeRecord(const RecordFields& f) {
  return tools::asCheckRecord(tools::encodeRecord({.checkNumber = f.checkNumber,
                                                   .month = std::string(f.month),
                                                   .record = std::string(f.record),
                                                   .comment = std::string(f.comment),
                                                   .amount = f.amount,
                                                   .cancelledCode = f.cancelled,
                                                   .rawBytes = {}}));
}

// A small listing as the listing run prints it: a delivery at the end of every step.
inline void printSmallListing(PrinterDevice& device) {
  PrintChannel channel(device);
  printPageHeading(channel, "1987", 1, 1);
  device.deliver();
  printColumnHeading(channel);
  device.deliver();
  printRecordLine(channel, makeRecord({}));
  device.deliver();
  printRecordLine(channel, makeRecord({.month = "FE\rB  ", .amount = -3.5f, .cancelled = 0}));
  device.deliver();
  printPageEnd(channel);
  device.deliver();
  printPageEnd(channel);
  device.deliver();
}

// Prints the small listing and closes the printer, as a run and its end would; the
// error raised first, or nothing.
inline std::optional<ErrorNumber> printListing(PrinterPort& port) {
  PrinterDevice device(port);
  std::optional<ErrorNumber> raised = testkit::raisedError([&] { printSmallListing(device); });
  const auto atClose = testkit::raisedError([&] { device.close(); });
  return raised ? raised : atClose;
}

// The bytes of the small listing.
inline std::string smallListing() {
  RecordingPort port;
  printListing(port);
  return port.delivered;
}

}  // namespace booklist::testkit
