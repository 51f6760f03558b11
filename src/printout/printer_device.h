// The printer as a byte sink: its column count, the LF after every CR, the automatic
// line break at 80 positions, and the gathering of bytes into write requests.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/printer/printer_port.h"
#include "printout/print_channel.h"

namespace booklist {

// Most bytes held back before they go to the port.
inline constexpr std::size_t GATHER_LIMIT = 64 * 1024;

// One for the run. Bytes reach the port in order; a device port gets at most one layout
// operation's bytes per write request, a stream port at most one step's (see deliver).
// While the device lives, a fatal signal hands its gathered bytes to the port.
class PrinterDevice : public ChannelDevice {
 public:
  explicit PrinterDevice(PrinterPort& port);
  ~PrinterDevice() override;
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  int width() const override { return PRINTER_WIDTH; }
  int column() const override { return column_; }
  void sendBytes(std::string_view bytes) override;
  void endLine() override;
  void endOperation() override;
  // Gathered whole, with its CR LF, when every byte is printable and the buffer has room;
  // opens the port, as the line's first byte would.
  bool sendPlainLine(std::string_view line) override;

  // The year file open for the listing: the port refuses to write into it.
  void keepOut(const FileIdentity& yearFile) { yearFile_ = yearFile; }
  // One byte of an item: opens the port at the run's first byte.
  void writeByte(char byte);
  // Hands every gathered byte to the port. The listing run calls it at the end of every
  // step and at every end; a failure raises the port's error, and then exactly the bytes
  // before the failing one have been delivered and none after it ever will be.
  void deliver();
  // Delivers what is gathered and releases the port; adds no byte of its own. Does
  // nothing when the printer was never opened.
  void close();
  bool isOpen() const { return isOpen_; }
  // The port's notes for the run's end (PrinterPort::notes).
  std::vector<std::string> notes() const { return port_.notes(); }

 private:
  // Printable bytes at the start of `bytes` that stay short of the automatic line break and
  // fit the buffer: gathered in one copy, as they only move the column. Returns how many.
  std::size_t gatherPrintableRun(std::string_view bytes);
  void sendByByteRules(std::string_view bytes);
  void sendByte(char byte, bool lineEndLf);
  void openAtFirstByte();
  void put(char byte);
  void flush();
  void dropPending();
  static void deliverOnFatalSignal();

  PrinterPort& port_;
  std::optional<FileIdentity> yearFile_;
  bool isOpen_ = false;
  bool closed_ = false;
  int column_ = 0;
  bool lastWasCR_ = false;
  // Gathered bytes are [begin_, end_) of buffer_; the signal hook reads them, so end_ is
  // raised, by a release store, only after the bytes are stored.
  std::unique_ptr<char[]> buffer_;
  std::atomic<std::size_t> begin_{0};
  std::atomic<std::size_t> end_{0};
};

}  // namespace booklist
