// Fuzzes the year-file name checks: whatever the name, an accepted path stays inside its
// drive, holds no "." or ".." step and is at most 129 characters long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "yearfile/name_checks.h"

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// The first byte picks the current drive and the current directories; the rest is the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = data[0];
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  const booklist::DriveFacts drives{
      static_cast<char>('A' + setup % 4), [setup](char drive) -> std::optional<std::string> {
        if (drive < 'A' || drive > 'D') return std::nullopt;
        static const char* const DIRECTORIES[] = {"", "DATA", "DATA\\CHECKS", "A\\B\\C\\D"};
        return DIRECTORIES[(setup / 4 + (drive - 'A')) % 4];
      }};
  booklist::ResolvedName resolved;
  try {
    resolved = booklist::resolveYearFileName(name, drives);
  } catch (const booklist::RunEnd& e) {
    require(e.number == booklist::BAD_FILE_MODE || e.number == booklist::BAD_FILE_NAME ||
            e.number == booklist::DEVICE_UNAVAILABLE);
    return 0;
  }
  if (resolved.kind == booklist::ResolvedName::Kind::DEVICE) return 0;
  const std::string& path = resolved.path;
  require(path.size() <= booklist::MAX_PATH_LENGTH);
  require(path.size() >= 3 && path[1] == ':' && isSeparator(path[2]));
  const bool named = name.size() >= 2 && name[1] == ':';
  char drive = named ? name[0] : drives.currentDrive;
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  require(path[0] == drive);
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    const std::string_view component(path.data() + start, end - start);
    require(component != "." && component != "..");
    start = end + 1;
  }
  return 0;
}
