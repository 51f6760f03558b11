// What a terminal's compiled terminfo entry says about its keyboard: the strings its keys
// send and the strings that put its keypad into application mode and back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key.h"

namespace booklist {

// The format's own limit on an entry's size.
inline constexpr std::size_t MAX_TERMINFO_ENTRY_SIZE = 32768;

struct KeyString {
  Key key;            // a named key, Shift+Tab (kcbt), Backspace (kbs) or Enter (kent)
  std::string bytes;  // as the entry gives it, whatever its first byte; never empty
};

struct TerminalDescription {
  // smkx without the numeric keypad's application mode (ESC =): what the key strings need
  // (application cursor keys) while the keypad's keys keep sending what their labels say.
  // Empty, as keypadOff is, when either of them is empty so.
  std::string keypadOn;
  std::string keypadOff;  // rmkx without ESC >, the keypad's numeric mode, to match
  std::vector<KeyString> keys;
  // Se, the extended string that gives the cursor the terminal's own shape again; empty
  // when the entry has none.
  std::string cursorShapeReset;
};

// A compiled terminfo entry's keys, keypad strings and cursor-shape reset; empty when
// `entry` is not one. Strings longer than any key sends are left out.
std::optional<TerminalDescription> parseTerminalDescription(std::string_view entry);

}  // namespace booklist
