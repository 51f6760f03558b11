// The read-only year file and the standard streams of booklist-export, over descriptors.
#include "host/export_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/host_error.h"
#include "host/interrupted.h"
#include "host/write_all.h"

namespace booklist {

namespace {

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
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    cause = S_ISDIR(s.st_mode) ? systemText(EISDIR) : "is not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  return ReadOnlyFile(fd, 0, static_cast<std::int64_t>(s.st_size), identityOf(s));
}

std::optional<ReadOnlyFile> ReadOnlyFile::standardInput(std::string& cause) {
  constexpr int STANDARD_INPUT = 0;
  struct stat s {};
  if (::fstat(STANDARD_INPUT, &s) != 0) {
    cause = systemText(errno);
    return std::nullopt;
  }
  if (S_ISREG(s.st_mode)) {
    const off_t start = ::lseek(STANDARD_INPUT, 0, SEEK_CUR);
    const int fd = ::fcntl(STANDARD_INPUT, F_DUPFD_CLOEXEC, 3);
    if (start < 0 || fd < 0) {
      cause = systemText(errno);
      return std::nullopt;
    }
    const std::int64_t size = std::max<std::int64_t>(0, s.st_size - start);
    return ReadOnlyFile(fd, start, size, identityOf(s));
  }
  ReadOnlyFile file(-1, 0, 0, identityOf(s));
  constexpr std::size_t CHUNK = 64 * 1024;
  for (;;) {
    const std::size_t had = file.contents_.size();
    file.contents_.resize(had + CHUNK);
    const ssize_t n = retryInterrupted(
        [&] { return ::read(STANDARD_INPUT, file.contents_.data() + had, CHUNK); });
    file.contents_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      cause = systemText(errno);
      return std::nullopt;
    }
    if (n == 0) break;
  }
  file.size_ = static_cast<std::int64_t>(file.contents_.size());
  return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      start_(other.start_),
      size_(other.size_),
      identity_(other.identity_),
      contents_(std::move(other.contents_)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> ReadOnlyFile::readAt(std::int64_t offset, std::span<char> buffer,
                                                std::string& cause) const {
  if (fd_ < 0) {
    const auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, size_));
    const std::size_t count = std::min(buffer.size(), contents_.size() - from);
    std::copy_n(contents_.data() + from, count, buffer.data());
    return count;
  }
  offset += start_;
  std::size_t got = 0;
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

bool OutputStream::write(std::string_view bytes, std::string& cause) {
  const int err = writeAll(fd_, bytes.data(), bytes.size());
  if (err != 0) cause = systemText(err);
  closedByReader_ = closedByReader_ || err == EPIPE;
  return err == 0;
}

std::optional<FileIdentity> OutputStream::regularFile() const {
  struct stat s {};
  if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return identityOf(s);
}

}  // namespace booklist
