// What a terminal's terminfo entry says about its keyboard: the strings its keys send and
// the strings that put its keypad into application mode and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace booklist {

// The keys a terminfo entry names that the console has a use for.
enum class DescribedKey {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  BackTab,
  Backspace,    // kbs
  KeypadEnter,  // kent
  F1,           // F1 to F12 follow one another
  F12 = F1 + 11,
};

struct KeyString {
  DescribedKey key;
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

// The entry of terminal `term`, looked for where the system's terminfo library looks:
// $TERMINFO, ~/.terminfo, the folders of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. Empty when there is none, and for a name that could leave those
// folders (a slash, a leading dot). Only a regular file counts: a FIFO, a device, a
// folder or a link to one is passed by as if absent, opened without blocking.
std::optional<TerminalDescription> readTerminalDescription(const char* term);

}  // namespace booklist
