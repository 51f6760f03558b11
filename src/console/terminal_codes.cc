// Control sequences that carry numbers.
#include "console/terminal_codes.h"

namespace booklist {

std::string cursorTo(int row, int column) {
  // Terminal positions count from 1, so row 0, column 0 gives ESC[1;1H.
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string scrollRegion(int first, int last) {
  // The literal breaks after \x1b because a hex escape would take the digit 7 into itself.
  return "\x1b"
         "7\x1b[" +
         std::to_string(first + 1) + ";" + std::to_string(last + 1) +
         "r\x1b"
         "8";
}

}  // namespace booklist
