// Test support: a FIFO standing in for the printer, and the reader at its other end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace booklist::testkit {

// A FIFO at `path`: a writer's open waits there until a reader comes.
void makeFifo(const std::string& path);

// Reads a FIFO in a thread of its own, from the moment a writer opens it until the last
// writer closes it or `limit` bytes have come; then the reader goes. A reader still
// waiting for a writer is let go by endWait() and by the destructor, so that it is never
// left behind.
class FifoReader {
 public:
  struct Options {
    std::size_t limit = SIZE_MAX;
    // A rest after every read: a slow printer, whose writer finds the pipe full and waits.
    std::chrono::microseconds pause{0};
    // Runs in the reader after every read with everything read so far; it may act on the
    // run (change its year file, signal it) or stall the reader until the test lets it go.
    std::function<void(const std::string& read)> afterRead = {};
  };

  explicit FifoReader(const std::string& path) : FifoReader(path, Options{}) {}
  FifoReader(const std::string& path, Options options);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Lets a reader that no writer came to go, with nothing read; call it once the writer
  // has ended.
  void endWait();
  // Everything read, once the writer has gone or the limit was reached.
  const std::string& bytes();

 private:
  std::string path_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace booklist::testkit
