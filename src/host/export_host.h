// What booklist-export takes from the system: year files named on its command line,
// opened for reading only, and its standard output and error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace booklist {

// A regular file opened read-only: nothing is ever created, truncated or written through it.
class ReadOnlyFile {
 public:
  // Opens `path`; nullopt, with `cause` set ("No such file or directory", "is not a regular
  // file", ...), when it cannot. A FIFO or device is refused without waiting on it.
  static std::optional<ReadOnlyFile> open(const std::string& path, std::string& cause);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  std::int64_t size() const { return size_; }
  FileIdentity identity() const { return identity_; }
  // Fills `buffer` from `offset`; the bytes read, fewer only at the end of the file, or
  // nullopt with `cause` set.
  std::optional<std::size_t> readAt(std::int64_t offset, std::span<char> buffer,
                                    std::string& cause) const;

 private:
  ReadOnlyFile(int fd, std::int64_t size, FileIdentity identity)
      : fd_(fd), size_(size), identity_(identity) {}
  int fd_;
  std::int64_t size_;
  FileIdentity identity_;
};

// Standard output (descriptor 1) or standard error (2).
class StandardStream {
 public:
  explicit StandardStream(int fd) : fd_(fd) {}
  // Writes every byte; false, with `cause` set, when a write fails.
  bool write(std::string_view bytes, std::string& cause);
  // Which file the stream writes into, when it is a regular file.
  std::optional<FileIdentity> regularFile() const;

 private:
  int fd_;
};

inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

}  // namespace booklist
