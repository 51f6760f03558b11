// A path with its links, "." and ".." resolved, as the system resolves it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace booklist {

// The absolute path `path` leads to, every link followed; nothing when some part of it does
// not exist or cannot be looked at (errno says why).
inline std::optional<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  ::free(resolved);
  return result;
}

}  // namespace booklist
