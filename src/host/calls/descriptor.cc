// The one place a descriptor is closed.
#include "host/calls/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace booklist {

Errno Descriptor::close() noexcept {
  if (fd_ < 0) return Errno{0};
  const int fd = std::exchange(fd_, -1);
  const int savedErrno = errno;
  const Errno found{::close(fd) != 0 && errno != EINTR ? errno : 0};
  errno = savedErrno;
  return found;
}

}  // namespace booklist
