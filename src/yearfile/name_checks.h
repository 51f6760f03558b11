// The year file's name turned into a full path: drive, current directory, the checks that
// refuse a malformed name, and the device words. Nothing here touches a file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace booklist {

inline constexpr std::size_t MAX_PATH_LENGTH = 129;

// What the name checks need to know of the drives; the caller fills it from its FileSystem.
struct DriveFacts {
  char currentDrive = 'A';
  // The current directory of a drive ("DATA\CHECKS", "" on the root), nullopt when there is
  // no such drive. Asked only when the name does not start at the root.
  std::function<std::optional<std::string>(char drive)> currentDirectory;
};

// A disk file by its full path, or a device that takes no record access (SCRN, and a
// printer or serial port whose options are well formed): opening it touches nothing,
// mapping the record fields onto it fails.
struct ResolvedName {
  enum class Kind { DISK_FILE, DEVICE };
  Kind kind = Kind::DISK_FILE;
  std::string path;  // "A:\DATA\1987CKBK.DAT", or the device word ("SCRN")
};

// Raises 54 (KYBD, CONS), 64 (a name that breaks the naming rules), 68 (PIPE, or no such
// drive when its current directory is needed), and whatever currentDirectory raises.
ResolvedName resolveYearFileName(std::string_view name, const DriveFacts& drives);

}  // namespace booklist
