// Keys in words, for messages and test failures.
#include "keys/key.h"

#include <ostream>

namespace booklist {

namespace {

// Spells a key as text: modifiers in the order Ctrl, Alt, Shift, then a quoted character, hex
// code, function number or name; the table is indexed by NamedKey value, with slot 0 blank since
// Up is 1.
constexpr const char* NAMES[] = {"",    "Up",  "Down", "Left", "Right", "Home",  "End",
                                 "Ins", "Del", "PgUp", "PgDn", "Tab",   "PrtSc", "Break"};

}  // namespace

std::string Key::text() const {
  std::string out;
  if (modifiers() & CTRL) out += "Ctrl+";
  if (modifiers() & ALT) out += "Alt+";
  if (modifiers() & SHIFT) out += "Shift+";
  if (isCharacter()) {
    const unsigned char c = code();
    // Space is left to the hex form, as 0x20.
    if (c >= 0x21 && c < 0x7F) return out + "'" + static_cast<char>(c) + "'";
    static constexpr char HEX[] = "0123456789ABCDEF";
    return out + "0x" + HEX[c >> 4] + HEX[c & 15];
  }
  // Tested before the table, where F1, value 14, is one past the end.
  if (const int n = functionNumber()) return out + "F" + std::to_string(n);
  if (name() == NamedKey::Unknown) return out + "(no action)";
  const auto index = static_cast<std::size_t>(name());
  return out + (index < std::size(NAMES) ? NAMES[index] : "?");
}

std::ostream& operator<<(std::ostream& out, Key key) {
  return out << key.text();
}

}  // namespace booklist
