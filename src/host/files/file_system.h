// The drives and files of the host as the year file sees them: drive letters mapped onto
// host directories, case-insensitive lookup below them, and the few requests a reader needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace booklist {

class ProcessHost;

enum class FileAccess { READ_WRITE, WRITE_ONLY, READ_ONLY };

// The answers to an open that the caller treats itself; every other refusal raises its
// numbered error inside the file system.
enum class OpenAnswer { OPENED, FILE_MISSING, ACCESS_REFUSED };

// The file system's number for a file it holds open, from open() until close().
struct FileHandle {
  int id = -1;
};

// Which host file an open file is (its device and inode), whatever name reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline constexpr int DRIVE_COUNT = 26;
// The host directory of each drive letter, A first; nullopt: no such drive.
using DriveRoots = std::array<std::optional<std::string>, DRIVE_COUNT>;

// Full paths are "X:" followed by components separated by "\" or "/", as the name checks
// build them. Requests raise 68 for a letter that is not a drive, 71 for a drive whose root
// is missing or unreadable, 76 for a missing directory, 57 for a hardware failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The drive of a name that gives none.
  virtual char currentDrive() = 0;
  // The current directory of `drive` from the root down, its names separated by "\", with
  // no leading separator; "" on the root. nullopt when there is no such drive.
  virtual std::optional<std::string> currentDirectory(char drive) = 0;
  // Sets `file` when the answer is OPENED. Only a regular file is ever opened.
  virtual OpenAnswer open(std::string_view fullPath, FileAccess access, FileHandle& file) = 0;
  // Creates the missing file empty, under the name the path holds, and closes it again.
  // A file that exists by then (in any letter case) is left as it is.
  virtual void create(std::string_view fullPath) = 0;
  virtual std::int64_t length(FileHandle file) = 0;
  // Which host file `file` is: the printer is told, so that it never writes into it.
  virtual FileIdentity identity(FileHandle file) = 0;
  // Reads at `offset` into `buffer`; returns the bytes read, fewer only at the end of file.
  virtual std::size_t readAt(FileHandle file, std::int64_t offset, std::span<char> buffer) = 0;
  // Frees the handle whatever the close finds. A handle that is not open (never given out,
  // or closed) is a bad descriptor to every request. The file system's end closes every file
  // still open.
  virtual void close(FileHandle file) = 0;
};

// For a drive whose root is a disk image: the setting that says which partition of a
// partitioned disk it is (its number as fdisk gives it); nullopt: the first FAT one.
using DrivePartitions = std::array<std::optional<std::string>, DRIVE_COUNT>;

// The drives of the process's environment (BOOKLIST_DRIVE_A ... BOOKLIST_DRIVE_Z, an empty
// value counting as unset; BOOKLIST_PARTITION_A ... for images) over the working directory.
std::unique_ptr<FileSystem> makeHostFileSystem(const ProcessHost& process);

// The same over the given roots and working directory. When no letter has a root, every
// letter is a drive whose root is the working directory. A root that is a regular file is
// a disk image, read-only: a missing file on it is 70, an image without a FAT file system
// 72, an unreadable sector 57.
std::unique_ptr<FileSystem> makePosixFileSystem(const DriveRoots& roots,
                                                std::string workingDirectory,
                                                const DrivePartitions& partitions = {});

}  // namespace booklist
