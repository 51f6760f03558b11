// The printer device's byte rules and its delivery of gathered bytes to the port.
#include "printout/printer_device.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

#include "host/process/fatal_signals.h"

namespace booklist {

namespace {

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;
constexpr char BS = 0x08;

// The device whose gathered bytes a fatal signal delivers.
std::atomic<PrinterDevice*> signalDevice{nullptr};

// Copies the bytes from 0x20 up at the start of `from`, at most `limit` of them (`limit` at
// least the word size), and returns how many. Whole words move at a time, the last one ending
// at `limit` and overlapping bytes already checked, so `to` may also receive bytes after the
// run, within its first `limit`: the caller has not gathered them yet.
template <typename Word>
std::size_t copyPrintableWords(const char* from, std::size_t limit, char* to) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the low lane");
  constexpr auto LANES = static_cast<Word>(0x0101010101010101u);
  std::size_t run = 0;
  for (;;) {
    const std::size_t at = std::min(run, limit - sizeof(Word));
    Word word;
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
    // The high bit of a lane is set when its byte is below 0x20. The borrow can set lanes
    // above such a lane as well, never below it, so the lowest set lane is the first one.
    const Word below = (word - 0x20 * LANES) & ~word & 0x80 * LANES;
    if (below != 0) return at + static_cast<std::size_t>(std::countr_zero(below) / 8);
    run = at + sizeof word;
    if (run == limit) return run;
  }
}

std::size_t copyPrintableRun(const char* from, std::size_t limit, char* to) {
  if (limit >= sizeof(std::uint64_t)) return copyPrintableWords<std::uint64_t>(from, limit, to);
  if (limit >= sizeof(std::uint32_t)) return copyPrintableWords<std::uint32_t>(from, limit, to);
  std::size_t run = 0;
  for (; run < limit && static_cast<unsigned char>(from[run]) >= 0x20; ++run)
    to[run] = from[run];
  return run;
}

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
  const std::size_t begin = device->begin_.load(std::memory_order_acquire);
  const std::size_t end = device->end_.load(std::memory_order_acquire);
  if (end > begin) device->port_.writeOnFatalSignal({device->buffer_.get() + begin, end - begin});
}

void PrinterDevice::sendBytes(std::string_view bytes) {
  // Most items are one run of printable bytes; the byte rules take whatever follows it.
  bytes.remove_prefix(gatherPrintableRun(bytes));
  if (!bytes.empty()) sendByByteRules(bytes);
}

void PrinterDevice::sendByByteRules(std::string_view bytes) {
  while (!bytes.empty()) {
    writeByte(bytes.front());
    bytes.remove_prefix(1);
    bytes.remove_prefix(gatherPrintableRun(bytes));
  }
}

std::size_t PrinterDevice::gatherPrintableRun(std::string_view bytes) {
  if (!isOpen_) return 0;  // the byte rules open the port
  const std::size_t end = end_.load(std::memory_order_relaxed);
  std::size_t room = std::min(bytes.size(), GATHER_LIMIT - end);
  room = std::min(room, static_cast<std::size_t>(PRINTER_WIDTH - 1 - column_));
  const std::size_t run = copyPrintableRun(bytes.data(), room, buffer_.get() + end);
  if (run != 0) {
    end_.store(end + run, std::memory_order_release);
    column_ += static_cast<int>(run);
    lastWasCR_ = false;
  }
  return run;
}

bool PrinterDevice::sendPlainLine(std::string_view line) {
  if (column_ != 0 || line.empty() || line.size() >= PRINTER_WIDTH) return false;
  openAtFirstByte();
  const std::size_t end = end_.load(std::memory_order_relaxed);
  if (GATHER_LIMIT - end < line.size() + 2) return false;
  // Copied past the gathered bytes; they count only once all of them are printable.
  char* const to = buffer_.get() + end;
  if (copyPrintableRun(line.data(), line.size(), to) != line.size()) return false;
  to[line.size()] = CR;
  to[line.size() + 1] = LF;
  end_.store(end + line.size() + 2, std::memory_order_release);
  lastWasCR_ = false;
  return true;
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

void PrinterDevice::openAtFirstByte() {
  if (!isOpen_) {
    port_.open(yearFile_);
    isOpen_ = true;
  }
}

void PrinterDevice::put(char byte) {
  openAtFirstByte();
  const std::size_t end = end_.load(std::memory_order_relaxed);
  if (end == GATHER_LIMIT) {
    flush();
    buffer_[0] = byte;
    end_.store(1, std::memory_order_release);
    return;
  }
  buffer_[end] = byte;
  end_.store(end + 1, std::memory_order_release);
}

void PrinterDevice::deliver() {
  if (!isOpen_) return;
  flush();
  port_.endOfStep();
}

void PrinterDevice::flush() {
  try {
    std::size_t begin = begin_.load(std::memory_order_relaxed);
    const std::size_t end = end_.load(std::memory_order_relaxed);
    while (begin < end) {
      // A fatal signal's hook must see the bytes this request delivered as delivered, or
      // it would send them a second time.
      const FatalSignalHold hold;
      begin += port_.writeSome({buffer_.get() + begin, end - begin});
      begin_.store(begin, std::memory_order_release);
    }
  } catch (...) {
    dropPending();  // what follows the failing byte is never delivered
    throw;
  }
  dropPending();
}

void PrinterDevice::dropPending() {
  // end_ first: a signal in between sees nothing pending rather than everything again.
  end_.store(0, std::memory_order_release);
  begin_.store(0, std::memory_order_release);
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
