// The one loop that reads a stretch of a file through its descriptor: the year file, on a
// drive or named to booklist-export.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/calls/interrupted.h"

namespace booklist {

// Fills `buffer` from `offset` of `fd`, a read interrupted before it read anything made
// again. The bytes read, fewer only at the end of the file; -1 with errno set when a read
// failed.
inline std::int64_t readAt(int fd, std::int64_t offset, std::span<char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = retryInterrupted([&] {
      return ::pread(fd, buffer.data() + got, buffer.size() - got,
                     static_cast<off_t>(offset) + static_cast<off_t>(got));
    });
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

}  // namespace booklist
