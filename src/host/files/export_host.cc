// The read-only year file and the standard streams of booklist-export, over descriptors.
#include "host/files/export_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "errors/run_error.h"
#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/write_all.h"
#include "host/process/process_host.h"

namespace booklist {

namespace {

FileIdentity identityOf(const struct stat& s) {
  return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

std::string systemText(int err) {
  return errnoText(Errno{err});
}

// The drives of the process, made at the first drive path and kept for the files read
// through them.
FileSystem& drives() {
  static const std::unique_ptr<ProcessHost> process = makeProcessHost();
  static const std::unique_ptr<FileSystem> fileSystem = makeHostFileSystem(*process);
  return *fileSystem;
}

bool isDrivePath(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A drive's failure in the words of booklist's errors: "Disk-media error: drive A: ...".
std::string causeOf(const RunEnd& end) {
  std::string cause(messageText(end.number));
  if (!end.cause.empty()) cause += ": " + end.cause;
  return cause;
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::openOnDrive(const std::string& path, std::string& cause) {
  try {
    FileSystem& fileSystem = drives();
    std::string fullPath = path.substr(0, 2);
    const std::string rest = path.substr(2);
    if (rest.empty() || (rest.front() != '\\' && rest.front() != '/')) {
      const auto directory = fileSystem.currentDirectory(path[0]);
      if (directory && !directory->empty()) fullPath += "\\" + *directory;
      fullPath += "\\";
    }
    fullPath += rest;
    FileHandle file;
    if (fileSystem.open(fullPath, FileAccess::READ_ONLY, file) != OpenAnswer::OPENED) {
      cause = systemText(ENOENT);
      return std::nullopt;
    }
    try {
      return ReadOnlyFile(file, fileSystem.length(file), fileSystem.identity(file));
    } catch (const RunEnd&) {
      fileSystem.close(file);
      throw;
    }
  } catch (const RunEnd& end) {
    cause = causeOf(end);
    return std::nullopt;
  }
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, std::string& cause) {
  if (isDrivePath(path)) return openOnDrive(path, cause);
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
      onDrive_(std::exchange(other.onDrive_, std::nullopt)),
      size_(other.size_),
      identity_(other.identity_),
      contents_(std::move(other.contents_)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
  if (onDrive_) {
    try {
      drives().close(*onDrive_);
    } catch (const RunEnd&) {  // nothing was written: a refused close loses nothing
    }
  }
}

std::optional<std::size_t> ReadOnlyFile::readAt(std::int64_t offset, std::span<char> buffer,
                                                std::string& cause) const {
  if (onDrive_) {
    try {
      return drives().readAt(*onDrive_, offset, buffer);
    } catch (const RunEnd& end) {
      cause = causeOf(end);
      return std::nullopt;
    }
  }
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

bool StandardStream::write(std::string_view bytes, std::string& cause) {
  const int err = writeAll(fd_, bytes.data(), bytes.size());
  if (err != 0) cause = systemText(err);
  closedByReader_ = closedByReader_ || err == EPIPE;
  return err == 0;
}

std::optional<FileIdentity> StandardStream::regularFile() const {
  struct stat s {};
  if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return identityOf(s);
}

}  // namespace booklist
