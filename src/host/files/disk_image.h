// A disk image as a write-protected medium: the FAT file system inside a raw, VHD or VMDK
// image, read through The Sleuth Kit's library, which is loaded at the first image drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/files/file_system.h"

namespace booklist {

// The library's file name, and the Debian package that holds it.
inline constexpr const char* IMAGE_LIBRARY = "libtsk.so.19";
inline constexpr const char* IMAGE_LIBRARY_PACKAGE = "libtsk19";

// One name in a directory of the medium.
struct ImageEntry {
  std::string name;       // the long name when there is one, as the library gives it (UTF-8)
  std::string shortName;  // the 8.3 name beside a long name; empty when there is none
  bool directory = false;
  std::uint64_t address = 0;  // the library's metadata address
};

// A file of the medium, open for reading.
class ImageFile {
 public:
  virtual ~ImageFile() = default;
  virtual std::int64_t length() const = 0;
  // Reads at `offset`; returns the bytes read, fewer only at the end of the file. A sector
  // that cannot be read, or lies beyond the end of a truncated image, raises 57.
  virtual std::size_t readAt(std::int64_t offset, std::span<char> buffer) = 0;
};

class DiskImage {
 public:
  virtual ~DiskImage() = default;
  // The root directory's address.
  virtual std::uint64_t root() const = 0;
  // The files and directories in the directory at `address`; the library's own entries
  // (boot record, FAT copies, orphans) and deleted names are left out. Raises 57.
  virtual std::vector<ImageEntry> list(std::uint64_t address) = 0;
  virtual std::unique_ptr<ImageFile> open(std::uint64_t address) = 0;
  // Which host file the image is.
  virtual FileIdentity identity() const = 0;
};

// Opens the image at `path` read-only; `partition` is a partition's number as fdisk gives
// it (nullopt: the first one on the disk with a FAT file system).
// `subject` names the drive in causes ("drive A: floppy.img"). Raises 71 when the image or
// the library cannot be had, 72 when it holds no FAT file system (or not at `partition`),
// 57 when a sector cannot be read.
std::unique_ptr<DiskImage> openDiskImage(const std::string& path, std::optional<int> partition,
                                         const std::string& subject);

}  // namespace booklist
