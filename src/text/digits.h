// The decimal digits of ASCII, the one digit test of every layer.
#pragma once

namespace booklist {

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace booklist
