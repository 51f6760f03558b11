// The read-only year file and the standard streams of booklist-export, over descriptors.
#include "host/files/export_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "errors/run_error.h"
#include "host/calls/descriptor.h"
#include "host/calls/host_error.h"
#include "host/calls/interrupted.h"
#include "host/calls/read_at.h"
#include "host/calls/write_all.h"
#include "host/process/process_host.h"

namespace booklist {

namespace {

// Device and inode together tell one host file from another, so two paths to the same file give
// equal identities. Inputs and standard output both pass through here, which makes their
// identities comparable.
FileIdentity identityOf(const struct stat& s) {
  return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

std::string systemText(int err) {
  return errnoText(Errno{err});
}

// Only the first two characters decide: "A:" and "b:X" are drive paths, "1:X" is not. A host file
// really named "a:b" is still reachable as "./a:b", whose second character is a slash.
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

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// A regular file opened read-only: through a descriptor, on a drive, or read into memory.
class ReadOnlyFile final : public ExportFile {
 public:
  static std::unique_ptr<ReadOnlyFile> open(const std::string& path, std::string& cause);
  static std::unique_ptr<ReadOnlyFile> openOnDrive(FileSystem& drives, const std::string& path,
                                                   std::string& cause);
  static std::unique_ptr<ReadOnlyFile> standardInput(std::string& cause);

  // The start and size are fixed when the file is opened. An empty descriptor here means the bytes
  // will be put into `contents_` afterwards, as standardInput does for a pipe.
  ReadOnlyFile(Descriptor fd, std::int64_t start, std::int64_t size, FileIdentity identity)
      : fd_(std::move(fd)), start_(start), size_(size), identity_(identity) {}
  ReadOnlyFile(FileSystem& drives, FileHandle onDrive, std::int64_t size, FileIdentity identity)
      : start_(0), drives_(&drives), onDrive_(onDrive), size_(size), identity_(identity) {}
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() override;

  std::int64_t size() const override { return size_; }
  FileIdentity identity() const override { return identity_; }
  std::optional<std::size_t> readAt(std::int64_t offset, std::span<char> buffer,
                                    std::string& cause) const override;

 private:
  Descriptor fd_;       // none: the bytes are on a drive (`onDrive_`) or in `contents_`
  std::int64_t start_;  // where the file's first byte lies in `fd_`
  // Borrowed from the host that opened the file, and null unless `onDrive_` is set. The destructor
  // still calls through it, so the file system has to outlive this object.
  FileSystem* drives_ = nullptr;
  std::optional<FileHandle> onDrive_;  // a file opened through the drives, not a descriptor
  std::int64_t size_;
  FileIdentity identity_;
  std::string contents_;
};

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::openOnDrive(FileSystem& fileSystem,
                                                        const std::string& path,
                                                        std::string& cause) {
  try {
    // Builds a path from the drive's root. With a current directory of BOOKS, "A:Y.DAT" becomes
    // "A:\BOOKS\Y.DAT"; with none it becomes "A:\Y.DAT", and a bare "A:" becomes "A:\". A path
    // with a separator after the colon is left as it is.
    std::string fullPath = path.substr(0, 2);
    const std::string rest = path.substr(2);
    if (rest.empty() || (rest.front() != '\\' && rest.front() != '/')) {
      const auto directory = fileSystem.currentDirectory(path[0]);
      if (directory && !directory->empty()) fullPath += "\\" + *directory;
      fullPath += "\\";
    }
    fullPath += rest;
    FileHandle file;
    // Every answer other than OPENED is reported as a missing file; failures of the drive itself
    // arrive as a RunEnd and keep their own words.
    if (fileSystem.open(fullPath, FileAccess::READ_ONLY, file) != OpenAnswer::OPENED) {
      cause = systemText(ENOENT);
      return nullptr;
    }
    // Until the object exists nobody owns the handle, and asking for the length or identity can
    // throw. The handle is closed here, then the error goes on to the outer catch, which turns it
    // into `cause`.
    try {
      return std::make_unique<ReadOnlyFile>(fileSystem, file, fileSystem.length(file),
                                            fileSystem.identity(file));
    } catch (const RunEnd&) {
      fileSystem.close(file);
      throw;
    }
  } catch (const RunEnd& end) {
    cause = causeOf(end);
    return nullptr;
  }
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, std::string& cause) {
  // No O_CREAT: a missing name stays missing. O_NONBLOCK keeps a FIFO without a writer from
  // holding the open; a regular file ignores it.
  Descriptor fd(retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd) {
    cause = systemText(errno);
    return nullptr;
  }
  struct stat s {};
  // The check is made on the open descriptor, not the path, so the file tested is the very one
  // that will be read. Opening a directory read-only succeeds, as does a FIFO with O_NONBLOCK, so
  // both are turned away at this point.
  if (::fstat(fd.get(), &s) != 0 || !S_ISREG(s.st_mode)) {
    cause = S_ISDIR(s.st_mode) ? systemText(EISDIR) : "is not a regular file";
    return nullptr;
  }
  return std::make_unique<ReadOnlyFile>(std::move(fd), 0, static_cast<std::int64_t>(s.st_size),
                                        identityOf(s));
}

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::standardInput(std::string& cause) {
  struct stat s {};
  if (::fstat(STANDARD_INPUT, &s) != 0) {
    cause = systemText(errno);
    return nullptr;
  }
  if (S_ISREG(s.st_mode)) {
    const off_t start = ::lseek(STANDARD_INPUT, 0, SEEK_CUR);
    // A duplicate, so that closing this file leaves descriptor 0 open; the minimum of 3 keeps it
    // off the standard numbers. If lseek failed, no duplicate is tried and errno still holds
    // lseek's reason.
    Descriptor fd(start < 0 ? -1 : ::fcntl(STANDARD_INPUT, F_DUPFD_CLOEXEC, 3));
    if (!fd) {
      cause = systemText(errno);
      return nullptr;
    }
    // With 1000 bytes and the offset at 200, `start_` is 200 and `size_` 800, and readAt's offset
    // 0 means byte 200. An offset beyond the end gives size 0, not a negative one.
    const std::int64_t size = std::max<std::int64_t>(0, s.st_size - start);
    return std::make_unique<ReadOnlyFile>(std::move(fd), start, size, identityOf(s));
  }
  auto file = std::make_unique<ReadOnlyFile>(Descriptor(), 0, 0, identityOf(s));
  constexpr std::size_t CHUNK = 64 * 1024;
  for (;;) {
    const std::size_t had = file->contents_.size();
    // Grows by a full chunk, then trims to what arrived, since a pipe may deliver less. If the
    // first read brings 100 bytes, the string goes to 65536, back to 100, and the next read lands
    // at 100. Only a read of 0 bytes is the end.
    file->contents_.resize(had + CHUNK);
    const ssize_t n = retryInterrupted(
        [&] { return ::read(STANDARD_INPUT, file->contents_.data() + had, CHUNK); });
    file->contents_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      cause = systemText(errno);
      return nullptr;
    }
    if (n == 0) break;
  }
  // readAt clamps offsets to `size_` and then subtracts from the length of `contents_`, so the two
  // must agree before the file is handed out.
  file->size_ = static_cast<std::int64_t>(file->contents_.size());
  return file;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (onDrive_) {
    // A destructor is noexcept by default, so a RunEnd leaving it would terminate the program.
    try {
      drives_->close(*onDrive_);
    } catch (const RunEnd&) {  // nothing was written: a refused close loses nothing
    }
  }
}

std::optional<std::size_t> ReadOnlyFile::readAt(std::int64_t offset, std::span<char> buffer,
                                                std::string& cause) const {
  if (onDrive_) {
    try {
      return drives_->readAt(*onDrive_, offset, buffer);
    } catch (const RunEnd& end) {
      cause = causeOf(end);
      return std::nullopt;
    }
  }
  if (!fd_) {
    // For 10 bytes in memory, offset 8 with a buffer of 5 copies 2 bytes, and offset 12 is clamped
    // to 10 and copies none. The clamp keeps the subtraction below from wrapping.
    const auto from = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, size_));
    const std::size_t count = std::min(buffer.size(), contents_.size() - from);
    std::copy_n(contents_.data() + from, count, buffer.data());
    return count;
  }
  const std::int64_t got = booklist::readAt(fd_.get(), offset + start_, buffer);
  if (got < 0) {
    cause = systemText(errno);
    return std::nullopt;
  }
  return static_cast<std::size_t>(got);
}

// Standard output and error over their descriptors; the drives made at the first drive path.
class HostExport final : public ExportHost {
 public:
  explicit HostExport(const ProcessHost& process) : process_(process) {}

  std::unique_ptr<ExportFile> open(const std::string& path, std::string& cause) override {
    if (!isDrivePath(path)) return ReadOnlyFile::open(path, cause);
    try {
      // If making the drives throws, `drives_` stays null and the next drive path tries again.
      // Plain paths never come this far, so a faulty drive setting does not affect them.
      if (!drives_) drives_ = makeHostFileSystem(process_);
    } catch (const RunEnd& end) {
      cause = causeOf(end);
      return nullptr;
    }
    return ReadOnlyFile::openOnDrive(*drives_, path, cause);
  }
  std::unique_ptr<ExportFile> openStandardInput(std::string& cause) override {
    return ReadOnlyFile::standardInput(cause);
  }
  bool writeOutput(std::string_view bytes, std::string& cause) override {
    const int err = writeAll(STANDARD_OUTPUT, bytes.data(), bytes.size());
    if (err != 0) cause = systemText(err);
    // Once set, the flag stays set, whatever later writes return, so it can be asked after the
    // output is finished.
    outputClosedByReader_ = outputClosedByReader_ || err == EPIPE;
    return err == 0;
  }
  bool outputClosedByReader() const override { return outputClosedByReader_; }
  std::optional<FileIdentity> outputFile() const override {
    struct stat s {};
    if (::fstat(STANDARD_OUTPUT, &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
    return identityOf(s);
  }
  void writeError(std::string_view bytes) override {
    writeAll(STANDARD_ERROR, bytes.data(), bytes.size());
  }

 private:
  // Kept by reference and first used when a drive path is opened, so it must live as long as the
  // host.
  const ProcessHost& process_;
  std::unique_ptr<FileSystem> drives_;  // made at the first drive path
  bool outputClosedByReader_ = false;
};

}  // namespace

std::unique_ptr<ExportHost> makeExportHost(const ProcessHost& process) {
  return std::make_unique<HostExport>(process);
}

}  // namespace booklist
