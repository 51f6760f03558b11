// Benchmarks of the printout's inner pieces: the amount text, one amount and one record
// line through the printer device, and a whole page, all into a port held in memory.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "checkbook_generator.h"
#include "host/printer/printer_port.h"
#include "listing/page_plan.h"
#include "numbers/amount_text.h"
#include "printout/page_layout.h"
#include "printout/print_channel.h"
#include "printout/printer_device.h"
#include "yearfile/check_record.h"

namespace booklist {
namespace {

// A printer port in memory: copies every write request into one reused buffer, the way a
// file's page cache takes it, and counts the requests.
class MemoryPort final : public PrinterPort {
 public:
  explicit MemoryPort(PortKind kind) : kind_(kind), sink_(GATHER_LIMIT) {}
  void open(const std::optional<FileIdentity>&) override {}
  PortKind kind() const override { return kind_; }
  std::size_t writeSome(std::string_view bytes) override {
    std::memcpy(sink_.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(sink_.data());
    ++requests;
    delivered += bytes.size();
    return bytes.size();
  }
  void writeOnFatalSignal(std::string_view) noexcept override {}
  void close() override {}

  std::size_t requests = 0;
  std::size_t delivered = 0;

 private:
  PortKind kind_;
  std::vector<char> sink_;
};

// Amounts of every form: the 10-position field, the overflow mark and the exponent form.
constexpr std::array<float, 8> AMOUNTS{45.67f,     123.45f, -0.001f,       999999.0f,
                                       1000000.0f, -45.5f,  12345678848.f, 0.125f};

// The records of the benchmark's year file, the same generator make_checkbook uses.
std::vector<CheckRecord> sampleRecords(std::size_t count) {
  return tools::checkRecords(tools::largeCheckbook(count * RECORD_LENGTH));
}

void reportBytes(benchmark::State& state, const MemoryPort& port) {
  state.SetBytesProcessed(static_cast<std::int64_t>(port.delivered));
  state.counters["requests"] = benchmark::Counter(static_cast<double>(port.requests));
}

void BM_AmountText(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(amountItemText(AMOUNTS[i++ % AMOUNTS.size()]));
  }
}
BENCHMARK(BM_AmountText);

void BM_PrintAmount(benchmark::State& state) {
  MemoryPort port(PortKind::Stream);
  PrinterDevice device(port);
  PrintChannel channel(device);
  std::size_t i = 0;
  for (auto _ : state) {
    channel.printAmount(AMOUNTS[i++ % AMOUNTS.size()], ItemEnd::EndLine);
  }
  device.deliver();
  reportBytes(state, port);
}
BENCHMARK(BM_PrintAmount);

void BM_PrintRecordLine(benchmark::State& state) {
  const std::vector<CheckRecord> records = sampleRecords(static_cast<std::size_t>(ROWS_PER_PAGE));
  MemoryPort port(PortKind::Stream);
  PrinterDevice device(port);
  PrintChannel channel(device);
  std::size_t i = 0;
  for (auto _ : state) {
    printRecordLine(channel, records[i++ % records.size()]);
  }
  device.deliver();
  reportBytes(state, port);
}
BENCHMARK(BM_PrintRecordLine);

// One full page of 55 records, delivered at its end. The argument is the port kind: a
// stream (file or pipe) gathers the page, a device takes one operation per request.
void BM_PrintPage(benchmark::State& state) {
  const std::vector<CheckRecord> records = sampleRecords(static_cast<std::size_t>(ROWS_PER_PAGE));
  const auto kind = state.range(0) == 0 ? PortKind::Stream : PortKind::Device;
  MemoryPort port(kind);
  PrinterDevice device(port);
  PrintChannel channel(device);
  for (auto _ : state) {
    printPageHeading(channel, "1987", 1, 596);
    printColumnHeading(channel);
    for (const CheckRecord& record : records)
      printRecordLine(channel, record);
    printPageEnd(channel);
    device.deliver();
  }
  reportBytes(state, port);
  state.SetLabel(kind == PortKind::Stream ? "file or pipe" : "character device");
}
BENCHMARK(BM_PrintPage)->Arg(0)->Arg(1);

}  // namespace
}  // namespace booklist
