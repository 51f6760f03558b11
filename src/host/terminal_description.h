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
  F1,  // F1 to F12 follow one another
  F12 = F1 + 11,
};

struct KeyString {
  DescribedKey key;
  std::string bytes;  // an escape sequence: ESC and at least one more byte
};

struct TerminalDescription {
  std::string keypadOn;   // smkx; empty when the entry has none, or no rmkx to undo it
  std::string keypadOff;  // rmkx
  std::vector<KeyString> keys;
};

// A compiled terminfo entry's keys and keypad strings; empty when `entry` is not one.
// Strings that are no escape sequence, or longer than any key sends, are left out.
std::optional<TerminalDescription> parseTerminalDescription(std::string_view entry);

// The entry of terminal `term`, looked for where the system's terminfo library looks:
// $TERMINFO, ~/.terminfo, the folders of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. Empty when there is none, and for a name that could leave those
// folders (a slash, a leading dot).
std::optional<TerminalDescription> readTerminalDescription(const char* term);

}  // namespace booklist
