// A descriptor the program holds: one owner closes it, once, when it goes or when told;
// another owner or a child gets it only by an explicit release().
#pragma once

#include <utility>

#include "host/calls/host_error.h"

namespace booklist {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd` over; a negative `fd` is none.
  explicit Descriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over (to a child, to a library that closes it); this owner no
  // longer closes it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes it now, when it is open. What the close found (a write error that only the close
  // reports, on NFS or a full disk); an interrupted close has closed it and is no failure.
  // Async-signal-safe.
  Errno close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace booklist
