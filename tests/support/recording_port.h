// A printer port for tests: records every byte delivered and every write request, and
// can be told to fail at byte N with a given error, or to take only a few bytes a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "errors/run_error.h"
#include "host/printer/printer_port.h"

namespace booklist::testkit {

class RecordingPort : public PrinterPort {
 public:
  explicit RecordingPort(PortKind kind = PortKind::Stream) : kind_(kind) {}

  // The byte at offset `offset` of the whole stream (counted from 0) fails with `error`.
  void failAt(std::size_t offset, ErrorNumber error) { failOffset_ = offset, failError_ = error; }
  // Every write request takes at most `count` bytes (a short write).
  void limitWrites(std::size_t count) { writeLimit_ = count; }
  void failOpen(ErrorNumber error) { openError_ = error; }
  void failClose(ErrorNumber error) { closeError_ = error; }

  void open(const std::optional<FileIdentity>& yearFile) override;
  PortKind kind() const override { return kind_; }
  std::size_t writeSome(std::string_view bytes) override;
  void writeOnFatalSignal(std::string_view bytes) noexcept override;
  void close() override;

  std::string delivered;              // every byte delivered, in order
  std::vector<std::size_t> requests;  // the size of each write request
  std::string signalBytes;            // what writeOnFatalSignal was given
  int opens = 0;
  std::optional<FileIdentity> openedWith;  // the year file the last open was given
  int closes = 0;

 private:
  PortKind kind_;
  std::optional<std::size_t> failOffset_;
  ErrorNumber failError_ = UNPRINTABLE_ERROR;
  std::size_t writeLimit_ = 0;
  std::optional<ErrorNumber> openError_;
  std::optional<ErrorNumber> closeError_;
};

}  // namespace booklist::testkit
