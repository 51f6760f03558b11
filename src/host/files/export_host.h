// What booklist-export takes from the system: year files named on its command line,
// opened for reading only (a plain path, or "A:NAME" on one of booklist's drives), and its
// standard output and error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/files/file_system.h"

namespace booklist {

// A regular file opened read-only: nothing is ever created, truncated or written through it.
class ReadOnlyFile {
 public:
  // Opens `path`; nullopt, with `cause` set ("No such file or directory", "is not a regular
  // file", ...), when it cannot. A FIFO or device is refused without waiting on it. A path
  // that begins with a letter and a colon is a path on that drive (BOOKLIST_DRIVE_x, a
  // folder or a disk image), from the drive's current directory unless a separator follows.
  static std::optional<ReadOnlyFile> open(const std::string& path, std::string& cause);
  // Standard input: a regular file is read from where its offset stands; anything else (a
  // pipe, a terminal) is read to its end now, into memory.
  static std::optional<ReadOnlyFile> standardInput(std::string& cause);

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
  ReadOnlyFile(int fd, std::int64_t start, std::int64_t size, FileIdentity identity)
      : fd_(fd), start_(start), size_(size), identity_(identity) {}
  ReadOnlyFile(FileHandle onDrive, std::int64_t size, FileIdentity identity)
      : fd_(-1), start_(0), onDrive_(onDrive), size_(size), identity_(identity) {}
  static std::optional<ReadOnlyFile> openOnDrive(const std::string& path, std::string& cause);
  int fd_;              // -1: the bytes are on a drive (`onDrive_`) or in `contents_`
  std::int64_t start_;  // where the file's first byte lies in `fd_`
  std::optional<FileHandle> onDrive_;  // a file opened through the drives, not a descriptor
  std::int64_t size_;
  FileIdentity identity_;
  std::string contents_;
};

// Standard output (descriptor 1) or standard error (2). A closed pipe and the file-size
// limit fail a write (EPIPE, EFBIG) once ignoreWriteSignals() has run.
class StandardStream {
 public:
  explicit StandardStream(int fd) : fd_(fd) {}
  // Writes every byte; false, with `cause` set, when a write fails.
  bool write(std::string_view bytes, std::string& cause);
  // Which file the stream writes into, when it is a regular file.
  std::optional<FileIdentity> regularFile() const;
  // Whether a write failed because the reading end of a pipe was closed (EPIPE).
  bool closedByReader() const { return closedByReader_; }

 private:
  int fd_;
  bool closedByReader_ = false;
};

inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

}  // namespace booklist
