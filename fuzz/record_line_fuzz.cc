// Any 128 bytes as a record line through the printer device: every CR gets exactly one
// LF of its own, no field LF is lost, and no line passes 80 positions before its CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/printer/printer_port.h"
#include "printout/page_layout.h"
#include "printout/printer_device.h"

namespace {

struct SinkPort : booklist::PrinterPort {
  void open(const std::optional<booklist::FileIdentity>&) override {}
  booklist::PortKind kind() const override { return booklist::PortKind::Device; }
  std::size_t writeSome(std::string_view bytes) override {
    out.append(bytes);
    return bytes.size();
  }
  void writeOnFatalSignal(std::string_view) noexcept override {}
  void close() override {}
  std::string out;
};

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t countLf(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  booklist::CheckRecord record;
  std::memcpy(record.bytes.data(), data, std::min(size, record.bytes.size()));

  SinkPort port;
  booklist::PrinterDevice device(port);
  booklist::PrintChannel channel(device);
  booklist::printRecordLine(channel, record);
  device.close();
  const std::string& out = port.out;

  std::size_t crs = 0;
  int column = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == '\r') {
      check(i + 1 < out.size() && out[i + 1] == '\n');
      ++crs;
      column = 0;
    } else if (c >= 0x20) {
      ++column;
      check(column <= booklist::PRINTER_WIDTH);
      if (column == booklist::PRINTER_WIDTH) check(out.compare(i + 1, 2, "\r\n") == 0);
    } else if (c == 0x08 && column > 0) {
      --column;
    }
  }
  // One LF per CR, and every LF byte of the text fields.
  const std::size_t fieldLf =
      countLf(record.month()) + countLf(record.record()) + countLf(record.comment());
  check(countLf(out) == crs + fieldLf);
  check(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0);
  return 0;
}
