// Test support: the FIFO reader.
#include "support/fifo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace booklist::testkit {

void makeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

FifoReader::FifoReader(const std::string& path, Options options)
    : path_(path), thread_([this, options = std::move(options)] {
        const int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[4096];
        ssize_t n;
        while (bytes_.size() < options.limit && (n = read(fd, buffer, sizeof buffer)) > 0) {
          bytes_.append(buffer, static_cast<std::size_t>(n));
          if (options.afterRead) options.afterRead(bytes_);
          if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
        }
        close(fd);
      }) {}

FifoReader::~FifoReader() {
  endWait();
  if (thread_.joinable()) thread_.join();
}

void FifoReader::endWait() {
  // A writer that opens and closes at once: a reader waiting at its open gets an empty
  // FIFO; with no reader there the open fails and nothing happens.
  const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

const std::string& FifoReader::bytes() {
  if (thread_.joinable()) thread_.join();
  return bytes_;
}

}  // namespace booklist::testkit
