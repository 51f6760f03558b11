// The printer device's byte rules and its delivery of gathered bytes to the port.
#include "printout/printer_device.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "host/fatal_signals.h"

namespace booklist {

namespace {

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;
constexpr char BS = 0x08;

// The device whose gathered bytes a fatal signal delivers.
std::atomic<PrinterDevice*> signalDevice{nullptr};

}  // namespace

PrinterDevice::PrinterDevice(PrinterPort& port)
    : port_(port), buffer_(std::make_unique<char[]>(GATHER_LIMIT)) {
  signalDevice.store(this);
  addFatalSignalHook(&PrinterDevice::deliverOnFatalSignal);
}

PrinterDevice::~PrinterDevice() {
  PrinterDevice* self = this;
  signalDevice.compare_exchange_strong(self, nullptr);
}

void PrinterDevice::deliverOnFatalSignal() {
  PrinterDevice* device = signalDevice.load();
  if (device == nullptr || !device->isOpen_) return;
  const std::size_t begin = device->begin_.load();
  const std::size_t end = device->end_.load();
  if (end > begin) device->port_.writeOnFatalSignal({device->buffer_.get() + begin, end - begin});
}

void PrinterDevice::sendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // Printable bytes that stay short of the automatic line break and fit the buffer go in
    // with one copy; they only move the column. Every other byte takes the byte rules.
    std::size_t room = 0;
    if (isOpen_) {
      room = std::min<std::size_t>({bytes.size(), GATHER_LIMIT - end_.load(),
                                    static_cast<std::size_t>(PRINTER_WIDTH - 1 - column_)});
    }
    std::size_t run = 0;
    while (run < room && static_cast<unsigned char>(bytes[run]) >= 0x20)
      ++run;
    if (run == 0) {
      writeByte(bytes.front());
      bytes.remove_prefix(1);
      continue;
    }
    const std::size_t end = end_.load();
    std::memcpy(buffer_.get() + end, bytes.data(), run);
    end_.store(end + run);
    column_ += static_cast<int>(run);
    lastWasCR_ = false;
    bytes.remove_prefix(run);
  }
}

void PrinterDevice::endLine() {
  sendByte(CR, false);
  sendByte(LF, true);
}

void PrinterDevice::endOperation() {
  if (isOpen_ && port_.kind() == PortKind::Device) flush();
}

void PrinterDevice::writeByte(char byte) {
  sendByte(byte, false);
}

void PrinterDevice::sendByte(char byte, bool lineEndLf) {
  const auto code = static_cast<unsigned char>(byte);
  if (code >= 0x20) {
    ++column_;
  } else if (byte == CR) {
    column_ = 0;
  } else if (byte == BS && column_ > 0) {
    --column_;
  }
  // The CR of a line end has brought its LF already.
  if (!(lineEndLf && lastWasCR_)) put(byte);
  if (byte == CR) {
    put(LF);
    lastWasCR_ = true;
  } else {
    lastWasCR_ = false;
  }
  if (code >= 0x20 && column_ >= PRINTER_WIDTH) endLine();
}

void PrinterDevice::put(char byte) {
  if (!isOpen_) {
    port_.open();
    isOpen_ = true;
  }
  const std::size_t end = end_.load();
  if (end == GATHER_LIMIT) {
    flush();
    buffer_[0] = byte;
    end_.store(1);
    return;
  }
  buffer_[end] = byte;
  end_.store(end + 1);
}

void PrinterDevice::deliver() {
  if (isOpen_) flush();
}

void PrinterDevice::flush() {
  try {
    std::size_t begin = begin_.load();
    const std::size_t end = end_.load();
    while (begin < end) {
      // A fatal signal's hook must see the bytes this request delivered as delivered, or
      // it would send them a second time.
      const FatalSignalHold hold;
      begin += port_.writeSome({buffer_.get() + begin, end - begin});
      begin_.store(begin);
    }
  } catch (...) {
    dropPending();  // what follows the failing byte is never delivered
    throw;
  }
  dropPending();
}

void PrinterDevice::dropPending() {
  // end_ first: a signal in between sees nothing pending rather than everything again.
  end_.store(0);
  begin_.store(0);
}

void PrinterDevice::close() {
  if (!isOpen_ || closed_) return;
  closed_ = true;
  std::exception_ptr failure;
  try {
    flush();
  } catch (...) {
    failure = std::current_exception();
  }
  PrinterDevice* self = this;
  signalDevice.compare_exchange_strong(self, nullptr);
  try {
    port_.close();
  } catch (...) {
    // The run reports one error: the delivery's, when that failed first.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace booklist
