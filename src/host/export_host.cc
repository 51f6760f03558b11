// The read-only year file and the standard streams of booklist-export, over descriptors.
#include "host/export_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/write_all.h"

namespace booklist {

namespace {

// Device and inode number together name a file whatever path led to it, so a file opened by name
// and a stream redirected into it give equal identities.
FileIdentity identityOf(const struct stat& s) {
  return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

std::string systemText(int err) {
  return errnoText(Errno{err});
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, std::string& cause) {
  // No O_CREAT: a missing name stays missing. O_NONBLOCK keeps a FIFO without a writer from
  // holding the open; a regular file ignores it.
  const int fd = retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    cause = systemText(errno);
    return std::nullopt;
  }
  // Checking the open descriptor rather than the path means the file examined is the one that will
  // be read.
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    // A directory opens without error under O_RDONLY, so it is turned away only here.
    cause = S_ISDIR(s.st_mode) ? systemText(EISDIR) : "is not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  // The size is fixed at this moment; a file that grows later still reports the old one.
  return ReadOnlyFile(fd, static_cast<std::int64_t>(s.st_size), identityOf(s));
}

// The source is left with -1, so its destructor closes nothing and the descriptor is closed once.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), identity_(other.identity_) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> ReadOnlyFile::readAt(std::int64_t offset, std::span<char> buffer,
                                                std::string& cause) const {
  std::size_t got = 0;
  // A short read continues where it stopped: if 60 of 100 bytes arrive, the next call asks for 40
  // at offset + 60.
  while (got < buffer.size()) {
    const ssize_t n = retryInterrupted([&] {
      return ::pread(fd_, buffer.data() + got, buffer.size() - got,
                     static_cast<off_t>(offset) + static_cast<off_t>(got));
    });
    if (n < 0) {
      cause = systemText(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool StandardStream::write(std::string_view bytes, std::string& cause) {
  // Without a wait callback, EAGAIN on a non-blocking descriptor counts as failure, and earlier
  // bytes may already be out.
  const int err = writeAll(fd_, bytes.data(), bytes.size());
  if (err != 0) cause = systemText(err);
  return err == 0;
}

std::optional<FileIdentity> StandardStream::regularFile() const {
  struct stat s {};
  if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return identityOf(s);
}

}  // namespace booklist
