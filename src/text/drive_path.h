// The full path of a year file as the name checks build it and the drives take it: a drive
// letter, ":", then components separated by "\" or "/".
#pragma once

namespace booklist {

inline bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace booklist
