// What booklist-export takes from the system: year files named on its command line,
// opened for reading only (a plain path, or "A:NAME" on one of booklist's drives), and its
// standard output and error, behind one small interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/files/file_system.h"
#include "host/process/process_host.h"

namespace booklist {

// A year file opened read-only: nothing is ever created, truncated or written through it.
class ExportFile {
 public:
  virtual ~ExportFile() = default;
  virtual std::int64_t size() const = 0;
  virtual FileIdentity identity() const = 0;
  // Fills `buffer` from `offset`; the bytes read, fewer only at the end of the file, or
  // nullopt with `cause` set.
  virtual std::optional<std::size_t> readAt(std::int64_t offset, std::span<char> buffer,
                                            std::string& cause) const = 0;
};

class ExportHost {
 public:
  virtual ~ExportHost() = default;
  // Opens `path`; null, with `cause` set ("No such file or directory", "is not a regular
  // file", ...), when it cannot. A FIFO or device is refused without waiting on it. A path
  // that begins with a letter and a colon is a path on that drive (BOOKLIST_DRIVE_x, a
  // folder or a disk image), from the drive's current directory unless a separator follows.
  // A file does not outlive its host.
  virtual std::unique_ptr<ExportFile> open(const std::string& path, std::string& cause) = 0;
  // Standard input: a regular file is read from where its offset stands; anything else (a
  // pipe, a terminal) is read to its end now, into memory.
  virtual std::unique_ptr<ExportFile> openStandardInput(std::string& cause) = 0;
  // Writes every byte to standard output; false, with `cause` set, when a write fails.
  virtual bool writeOutput(std::string_view bytes, std::string& cause) = 0;
  // Whether a write failed because the reading end of a pipe was closed (EPIPE).
  virtual bool outputClosedByReader() const = 0;
  // Which file standard output writes into, when it is a regular file.
  virtual std::optional<FileIdentity> outputFile() const = 0;
  // Writes to standard error; a failure is left unsaid, with nowhere left to say it.
  virtual void writeError(std::string_view bytes) = 0;
};

// The export's host over descriptors 0, 1 and 2 and the drives `process`'s environment
// names (made at the first drive path). A closed pipe and the file-size limit fail a write
// (EPIPE, EFBIG) once ignoreWriteSignals() has run.
std::unique_ptr<ExportHost> makeExportHost(const ProcessHost& process);

}  // namespace booklist
