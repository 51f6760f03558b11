// The one loop that writes a whole buffer to a descriptor: the terminal's output, the
// printer's last bytes at a fatal signal and the file of a pdf: document all go through it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "host/calls/interrupted.h"

namespace booklist {

// Writes the `size` bytes at `data` to `fd`; a write interrupted before it wrote anything is
// made again. Returns 0, or the errno value of the write that failed (EIO for one that took
// no bytes). When a non-blocking `fd` takes nothing (EAGAIN), `whenBlocked(waits)` may wait
// and return true to try again; `waits` counts the attempts blocked since the last byte went
// out. Async-signal-safe when `whenBlocked` is.
template <typename WhenBlocked>
int writeAll(int fd, const void* data, std::size_t size, WhenBlocked whenBlocked) {
  const char* next = static_cast<const char*>(data);
  int waits = 0;
  while (size > 0) {
    const ssize_t n = retryInterrupted([&] { return ::write(fd, next, size); });
    if (n == 0) return EIO;
    if (n > 0) {
      next += n;
      size -= static_cast<std::size_t>(n);
      waits = 0;
      continue;
    }
    const int e = errno;
    if (e == EAGAIN && whenBlocked(++waits)) continue;
    return e;
  }
  return 0;
}

inline int writeAll(int fd, const void* data, std::size_t size) {
  return writeAll(fd, data, size, [](int) { return false; });
}

}  // namespace booklist
