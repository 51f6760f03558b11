// A key as the console takes it: a character code (0 to 255: the code-page-437 byte a key
// types, or the control code it sends) or a named key, with the modifiers held with it.
// One small value: compared, switched on (value()) and printed as a whole.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace booklist {

enum class NamedKey : std::uint8_t {
  Up = 1,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  Tab,          // Shift+Tab; a plain Tab is the character 9
  PrintScreen,  // Ctrl+PrtSc
  Break,        // Ctrl+Break, or SIGINT at a question
  F1,           // F1 to F12 follow one another
  F12 = F1 + 11,
  Unknown,  // a key or sequence that has no action at all
};

// Modifier flags, any combination.
inline constexpr std::uint8_t SHIFT = 1;
inline constexpr std::uint8_t ALT = 2;
inline constexpr std::uint8_t CTRL = 4;

class Key {
 public:
  static constexpr Key character(unsigned char code, std::uint8_t modifiers = 0) {
    return Key(code, modifiers);
  }
  static constexpr Key named(NamedKey name, std::uint8_t modifiers = 0) {
    return Key(NAMED | static_cast<std::uint8_t>(name), modifiers);
  }
  // F1 to F12: number 1 to 12.
  static constexpr Key function(int number, std::uint8_t modifiers = 0) {
    return named(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + number - 1), modifiers);
  }

  constexpr bool isCharacter() const { return (value_ & NAMED) == 0; }
  // The character code, for a character.
  constexpr unsigned char code() const { return static_cast<unsigned char>(value_ & 0xFF); }
  // The key's name, for a named key.
  constexpr NamedKey name() const { return static_cast<NamedKey>(value_ & 0xFF); }
  constexpr std::uint8_t modifiers() const { return static_cast<std::uint8_t>(value_ >> 9); }
  // 1 to 12 for F1 to F12 with any modifiers, else 0.
  constexpr int functionNumber() const {
    const int n = static_cast<int>(name()) - static_cast<int>(NamedKey::F1) + 1;
    return !isCharacter() && n >= 1 && n <= 12 ? n : 0;
  }
  // The whole key as one number, for switch statements: case KEY_HOME.value().
  constexpr std::uint16_t value() const { return value_; }

  friend constexpr bool operator==(Key a, Key b) = default;

  // "Ctrl+Left", "Alt+'a'", "F1", "'a'", "0x0D".
  std::string text() const;

 private:
  static constexpr std::uint16_t NAMED = 0x100;
  constexpr Key(std::uint16_t base, std::uint8_t modifiers)
      : value_(static_cast<std::uint16_t>(base | (modifiers & 7) << 9)) {}

  std::uint16_t value_;
};

std::ostream& operator<<(std::ostream& out, Key key);

// The keys the key table and the decoder name.
inline constexpr Key KEY_UP = Key::named(NamedKey::Up);
inline constexpr Key KEY_DOWN = Key::named(NamedKey::Down);
inline constexpr Key KEY_LEFT = Key::named(NamedKey::Left);
inline constexpr Key KEY_RIGHT = Key::named(NamedKey::Right);
inline constexpr Key KEY_HOME = Key::named(NamedKey::Home);
inline constexpr Key KEY_END = Key::named(NamedKey::End);
inline constexpr Key KEY_INSERT = Key::named(NamedKey::Insert);
inline constexpr Key KEY_DELETE = Key::named(NamedKey::Delete);
inline constexpr Key KEY_PAGE_UP = Key::named(NamedKey::PageUp);
inline constexpr Key KEY_PAGE_DOWN = Key::named(NamedKey::PageDown);
inline constexpr Key KEY_CTRL_LEFT = Key::named(NamedKey::Left, CTRL);
inline constexpr Key KEY_CTRL_RIGHT = Key::named(NamedKey::Right, CTRL);
inline constexpr Key KEY_CTRL_HOME = Key::named(NamedKey::Home, CTRL);
inline constexpr Key KEY_CTRL_END = Key::named(NamedKey::End, CTRL);
inline constexpr Key KEY_CTRL_PAGE_UP = Key::named(NamedKey::PageUp, CTRL);
inline constexpr Key KEY_CTRL_PAGE_DOWN = Key::named(NamedKey::PageDown, CTRL);
inline constexpr Key KEY_SHIFT_TAB = Key::named(NamedKey::Tab, SHIFT);
// The control codes of Backspace and Enter, as a terminal's own strings for them name them.
inline constexpr Key KEY_BACKSPACE = Key::character(0x08);
inline constexpr Key KEY_ENTER = Key::character(0x0D);
inline constexpr Key KEY_CTRL_PRTSC = Key::named(NamedKey::PrintScreen, CTRL);
inline constexpr Key KEY_CTRL_2 = Key::character('2', CTRL);  // the NUL byte: Ctrl+2, Ctrl+Space
inline constexpr Key KEY_CTRL_BREAK = Key::named(NamedKey::Break, CTRL);
inline constexpr Key KEY_IGNORED = Key::named(NamedKey::Unknown);

}  // namespace booklist
