// Key decoding over a byte buffer: no terminal, no waiting; the caller says whether more
// input may still come.
#include "console/key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/cp437.h"

namespace booklist {

namespace {

// A control sequence longer than this is not one a key sends: taken as ignored.
constexpr std::size_t MAX_SEQUENCE_LENGTH = 32;
constexpr unsigned char DCS_8BIT = 0x90;  // the 8-bit form of ESC P
constexpr unsigned char CSI_8BIT = 0x9B;  // the 8-bit form of ESC [

// The strongest modifier of a key; Ctrl wins over Alt, Alt over Shift.
enum class Modifier { NONE, SHIFT, ALT, CTRL };

// The xterm modifier parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Ctrl, 8 for Meta.
Modifier modifierOf(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  if (bits & 4) return Modifier::CTRL;
  if (bits & (2 | 8)) return Modifier::ALT;
  if (bits & 1) return Modifier::SHIFT;
  return Modifier::NONE;
}

constexpr int SHIFT_BIT = 1;
constexpr int CTRL_BIT = 4;

std::uint8_t flagOf(Modifier modifier) {
  switch (modifier) {
    case Modifier::SHIFT:
      return SHIFT;
    case Modifier::ALT:
      return ALT;
    case Modifier::CTRL:
      return CTRL;
    case Modifier::NONE:
      break;
  }
  return 0;
}

// F1 to F12 by index 0 to 11.
Key functionKey(int index, Modifier modifier) {
  return Key::function(index + 1, flagOf(modifier));
}

// An editing key with a modifier: Shift changes nothing, Ctrl gives the Ctrl form where the
// keyboard has one, and every other combination has no action.
Key editingKey(Key key, Modifier modifier) {
  if (modifier == Modifier::NONE || modifier == Modifier::SHIFT) return key;
  if (modifier == Modifier::ALT) return KEY_IGNORED;
  switch (key.name()) {
    case NamedKey::Left:
    case NamedKey::Right:
    case NamedKey::Home:
    case NamedKey::End:
    case NamedKey::PageUp:
    case NamedKey::PageDown:
      return Key::named(key.name(), CTRL);
    default:
      return KEY_IGNORED;
  }
}

// The key that Alt turns `key` into, when ESC came before a whole key sequence.
Key withAlt(Key key) {
  if (key.functionNumber() != 0 && key.modifiers() == 0)
    return Key::function(key.functionNumber(), ALT);
  return KEY_IGNORED;
}

// Cursor keys and F1 to F4 by the final byte of CSI 1;m X and SS3 X.
Key cursorOrFunctionKey(char final, Modifier modifier) {
  switch (final) {
    case 'A':
      return editingKey(KEY_UP, modifier);
    case 'B':
      return editingKey(KEY_DOWN, modifier);
    case 'C':
      return editingKey(KEY_RIGHT, modifier);
    case 'D':
      return editingKey(KEY_LEFT, modifier);
    case 'H':
      return editingKey(KEY_HOME, modifier);
    case 'F':
      return editingKey(KEY_END, modifier);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKey(final - 'P', modifier);
    default:
      return KEY_IGNORED;
  }
}

// The keys of CSI n ~: VT220 editing keys and function keys, rxvt Home and End, and the
// Shift+F3 to Shift+F10 of rxvt and the Linux console.
Key tildeKey(int number, int modifierBits) {
  const Modifier modifier = modifierOf(modifierBits + 1);
  switch (number) {
    case 1:
    case 7:
      return editingKey(KEY_HOME, modifier);
    case 2:
      return editingKey(KEY_INSERT, modifier);
    case 3:
      return editingKey(KEY_DELETE, modifier);
    case 4:
    case 8:
      return editingKey(KEY_END, modifier);
    case 5:
      return editingKey(KEY_PAGE_UP, modifier);
    case 6:
      return editingKey(KEY_PAGE_DOWN, modifier);
    default:
      break;
  }
  static constexpr int FUNCTION_NUMBERS[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) {
    if (FUNCTION_NUMBERS[i] == number) return functionKey(i, modifier);
  }
  static constexpr int SHIFTED_NUMBERS[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift+F3..F10
  for (int i = 0; i < 8; ++i) {
    if (SHIFTED_NUMBERS[i] == number) {
      return functionKey(i + 2, modifierOf(1 + (modifierBits | SHIFT_BIT)));
    }
  }
  return KEY_IGNORED;  // bracketed-paste markers 200 and 201 among them
}

// The numbers of a parameter string such as "1;5"; empty when it holds anything but
// digits and semicolons (private sequences). An omitted number is 0.
std::optional<std::vector<int>> parameters(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (numbers.back() < 100000) numbers.back() = numbers.back() * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

Key csiKey(std::string_view parameterText, std::string_view intermediates, char final) {
  const auto numbers = parameters(parameterText);
  if (!numbers || !intermediates.empty()) return KEY_IGNORED;
  const int first = (*numbers)[0];
  const int modifierParameter = numbers->size() > 1 ? (*numbers)[1] : 1;
  const int modifierBits = modifierParameter > 1 ? modifierParameter - 1 : 0;
  switch (final) {
    case 'Z':
      return KEY_SHIFT_TAB;
    case 'h':  // st, its keypad in normal mode: Insert is ESC [ 4 h
      return parameterText == "4" ? KEY_INSERT : KEY_IGNORED;
    case 'P':  // st, its keypad in normal mode: Delete is ESC [ P; with a modifier, F1
      if (parameterText.empty()) return KEY_DELETE;
      break;
    case '~':
      return tildeKey(first, modifierBits);
    case '$':  // rxvt: Shift
      return tildeKey(first, modifierBits | SHIFT_BIT);
    case '^':  // rxvt: Ctrl
      return tildeKey(first, modifierBits | CTRL_BIT);
    case '@':  // rxvt: Ctrl+Shift
      return tildeKey(first, modifierBits | CTRL_BIT | SHIFT_BIT);
    case 'a':  // rxvt: Shift with the arrows
    case 'b':
    case 'c':
    case 'd':
      return cursorOrFunctionKey(static_cast<char>(final - 'a' + 'A'), Modifier::SHIFT);
    default:
      break;
  }
  if (first > 1) return KEY_IGNORED;
  return cursorOrFunctionKey(final, modifierOf(modifierParameter));
}

// SS3 with its final byte: cursor keys, F1 to F4, rxvt's Ctrl with the arrows, and the
// keypad in application mode.
Key ss3Key(int modifierParameter, char final) {
  if (final >= 'a' && final <= 'd') {
    return cursorOrFunctionKey(static_cast<char>(final - 'a' + 'A'), Modifier::CTRL);
  }
  if (final >= 'p' && final <= 'y')
    return Key::character(static_cast<unsigned char>('0' + (final - 'p')));
  switch (final) {
    case 'M':
      return Key::character(ENTER);
    case 'X':
      return Key::character('=');
    case 'j':
      return Key::character('*');
    case 'k':
      return Key::character('+');
    case 'l':
      return Key::character(',');
    case 'm':
      return Key::character('-');
    case 'n':
      return Key::character('.');
    case 'o':
      return Key::character('/');
    default:
      return cursorOrFunctionKey(final, modifierOf(modifierParameter));
  }
}

std::optional<DecodedKey> incomplete(std::string_view bytes, bool inputIdle) {
  if (!inputIdle) return std::nullopt;
  return DecodedKey{KEY_IGNORED, bytes.size()};
}

bool isParameterByte(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool isIntermediateByte(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool isFinalByte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// ESC [ ...: parameters, intermediates and a final byte. A byte that cannot be part of
// the sequence ends it unfinished; that byte is left for the next key.
std::optional<DecodedKey> decodeCsi(std::string_view bytes, bool inputIdle) {
  std::size_t i = 2;
  if (bytes.size() > i && bytes[i] == '[') {  // Linux console: ESC [ [ A to E are F1 to F5
    if (bytes.size() <= 3) return incomplete(bytes, inputIdle);
    const char final = bytes[3];
    if (final >= 'A' && final <= 'E') return DecodedKey{Key::function(final - 'A' + 1), 4};
    if (!isFinalByte(static_cast<unsigned char>(final))) return DecodedKey{KEY_IGNORED, 3};
    return DecodedKey{KEY_IGNORED, 4};
  }
  const std::size_t parametersStart = i;
  while (i < bytes.size() && isParameterByte(static_cast<unsigned char>(bytes[i])))
    ++i;
  const std::size_t intermediatesStart = i;
  if (i < bytes.size() && bytes[i] == '$') {  // rxvt ends Shift forms with '$'
    return DecodedKey{csiKey(bytes.substr(parametersStart, i - parametersStart), {}, '$'), i + 1};
  }
  while (i < bytes.size() && isIntermediateByte(static_cast<unsigned char>(bytes[i])))
    ++i;
  if (i >= MAX_SEQUENCE_LENGTH) return DecodedKey{KEY_IGNORED, i};
  if (i == bytes.size()) return incomplete(bytes, inputIdle);
  const auto final = static_cast<unsigned char>(bytes[i]);
  if (!isFinalByte(final)) return DecodedKey{KEY_IGNORED, i};
  const Key key =
      csiKey(bytes.substr(parametersStart, intermediatesStart - parametersStart),
             bytes.substr(intermediatesStart, i - intermediatesStart), static_cast<char>(final));
  return DecodedKey{key, i + 1};
}

// ESC O, an optional modifier digit string (older xterm), and a final byte.
std::optional<DecodedKey> decodeSs3(std::string_view bytes, bool inputIdle) {
  std::size_t i = 2;
  int modifierParameter = 1;
  if (bytes.size() == 2) {
    if (inputIdle) return DecodedKey{Key::character('O', ALT), 2};  // Alt+Shift+O
    return std::nullopt;
  }
  if (bytes[i] >= '0' && bytes[i] <= '9') {
    modifierParameter = bytes[i] - '0';
    ++i;
    if (i == bytes.size()) return incomplete(bytes, inputIdle);
  }
  const auto final = static_cast<unsigned char>(bytes[i]);
  if (!isFinalByte(final)) return DecodedKey{KEY_IGNORED, i};
  return DecodedKey{ss3Key(modifierParameter, static_cast<char>(final)), i + 1};
}

// One UTF-8 character: the code-page-437 byte it shows, when the line takes that byte as
// a typed character. A broken sequence is ignored up to the byte that broke it.
std::optional<DecodedKey> decodeUtf8(std::string_view bytes, bool inputIdle) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t needed = 0;
  char32_t codePoint = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return DecodedKey{KEY_IGNORED, 1};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i == bytes.size()) return incomplete(bytes, inputIdle);
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < low || b > high) return DecodedKey{KEY_IGNORED, i};
    codePoint = codePoint << 6 | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  const auto byte = cp437FromCodePoint(codePoint);
  const bool typed = byte && isTypedCharacter(*byte);
  return DecodedKey{typed ? Key::character(*byte) : KEY_IGNORED, needed + 1};
}

// Alt with a letter (either case: the same key), a digit, - or =.
Key altKey(unsigned char c) {
  if (c >= 'a' && c <= 'z') return Key::character(static_cast<unsigned char>(c - 'a' + 'A'), ALT);
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '=')
    return Key::character(c, ALT);
  return KEY_IGNORED;
}

std::optional<DecodedKey> decodeEscape(std::string_view bytes, bool inputIdle) {
  if (bytes.size() == 1) {
    if (inputIdle) return DecodedKey{Key::character(ESC), 1};
    return std::nullopt;
  }
  const auto next = static_cast<unsigned char>(bytes[1]);
  if (next == '\t') return DecodedKey{KEY_SHIFT_TAB, 2};  // the Linux console's Shift+Tab
  if (next == '[') return decodeCsi(bytes, inputIdle);
  if (next == 'O') return decodeSs3(bytes, inputIdle);
  if (next == ESC) {
    // ESC before a whole key sequence is Alt with that key (rxvt); otherwise the first
    // ESC is the Esc key on its own.
    if (bytes.size() == 2) {
      if (inputIdle) return DecodedKey{Key::character(ESC), 1};
      return std::nullopt;
    }
    if (bytes[2] != '[' && bytes[2] != 'O') return DecodedKey{Key::character(ESC), 1};
    const auto inner = decodeEscape(bytes.substr(1), inputIdle);
    if (!inner) return std::nullopt;
    return DecodedKey{withAlt(inner->key), inner->length + 1};
  }
  if (next >= 0x80) {  // Alt with a non-ASCII character: no action, but take it whole
    const auto inner = decodeUtf8(bytes.substr(1), inputIdle);
    if (!inner) return std::nullopt;
    return DecodedKey{KEY_IGNORED, inner->length + 1};
  }
  return DecodedKey{altKey(next), 2};
}

// The terminal's answer at the start of `bytes`: empty when there is none; a DecodedKey of
// length 0 when the bytes may be the start of one and more input may come. Once an
// answer's start is seen its rest is waited for however slowly it comes, and while the
// start's answers are due so is a bare introducer that is no key of the terminal's own.
std::optional<DecodedKey> decodeAnswer(std::string_view bytes, bool inputIdle, bool answersDue,
                                       std::span<const KeySequence> ownKeys) {
  TerminalAnswer answer;
  switch (scanTerminalAnswer(bytes, answer)) {
    case AnswerScan::NoAnswer:
      return std::nullopt;
    case AnswerScan::Whole:
      return DecodedKey{KEY_IGNORED, answer.length, answer};
    case AnswerScan::Partial:
      break;
  }
  if (!inputIdle || answerStartSeen(bytes)) return DecodedKey{KEY_IGNORED, 0};
  const bool ownKey = std::any_of(ownKeys.begin(), ownKeys.end(),
                                  [&](const KeySequence& own) { return own.bytes == bytes; });
  if (answersDue && !ownKey) return DecodedKey{KEY_IGNORED, 0};
  // ESC P alone is Alt+Shift+P (or the terminal's own key), ESC [ alone an unfinished
  // sequence.
  return std::nullopt;
}

// The longest of the terminal's own key strings at the start of `bytes`; a DecodedKey of
// length 0 when `bytes` is only the start of one and more input may come.
std::optional<DecodedKey> decodeOwnKey(std::string_view bytes, bool inputIdle,
                                       std::span<const KeySequence> ownKeys) {
  std::optional<DecodedKey> found;
  bool longerMayCome = false;
  for (const KeySequence& own : ownKeys) {
    if (bytes.starts_with(own.bytes)) {
      if (!found || own.bytes.size() > found->length) found = DecodedKey{own.key, own.bytes.size()};
    } else if (std::string_view(own.bytes).starts_with(bytes)) {
      longerMayCome = true;
    }
  }
  if (longerMayCome && !inputIdle) return DecodedKey{KEY_IGNORED, 0};
  return found;
}

// Whether `bytes` is a key string the console takes from an entry. A string that begins
// with a character a key types (printable ASCII, or a byte of 0xA0 and above, a UTF-8 or
// Latin-1 character's) would take that character away. A single byte that is Esc, Tab or
// Enter keeps its meaning: every sequence starts with ESC, and Tab and Enter are keys of
// their own on every keyboard. Any other single control byte is the entry's key.
bool takenFromEntry(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if ((first >= 0x20 && first < 0x7F) || first >= 0xA0) return false;
  if (bytes.size() == 1 && (first == ESC || first == TAB || first == ENTER)) return false;
  return true;
}

}  // namespace

std::vector<KeySequence> keySequences(const std::vector<KeyString>& described) {
  std::vector<KeySequence> sequences;
  // The entry's own Backspace first: where another of its keys sends the same byte (Left as
  // ^H), the byte is Backspace.
  std::vector<KeyString> ordered = described;
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const KeyString& s) { return s.key == KEY_BACKSPACE; });
  for (const KeyString& string : ordered) {
    if (string.bytes.empty() || !takenFromEntry(string.bytes)) continue;
    sequences.push_back({string.bytes, string.key});
  }
  return sequences;
}

std::optional<DecodedKey> decodeKey(std::string_view bytes, bool inputIdle,
                                    std::span<const KeySequence> ownKeys, bool answersDue) {
  if (bytes.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const bool typed = (first >= 0x20 && first < 0x7F) || first >= 0xA0;
  if (!typed) {
    std::optional<DecodedKey> found;
    if (first == ESC || first == DCS_8BIT || first == CSI_8BIT)
      found = decodeAnswer(bytes, inputIdle, answersDue, ownKeys);
    if (!found) found = decodeOwnKey(bytes, inputIdle, ownKeys);
    if (found && found->length == 0) return std::nullopt;  // more may be on its way
    if (found) return found;
  }
  if (first == ESC) return decodeEscape(bytes, inputIdle);
  // Once the program has the terminal, LF is Enter: some terminals' keypad Enter sends it,
  // and Ctrl+J, the only other key that does, has no action of its own.
  if (first == LINE_FEED) return DecodedKey{Key::character(ENTER), 1};
  if (first == 0x7F) return DecodedKey{Key::character(BACKSPACE), 1};
  if (first == 0x00) return DecodedKey{KEY_CTRL_2, 1};
  if (first < 0x80) return DecodedKey{Key::character(first), 1};
  return decodeUtf8(bytes, inputIdle);
}

}  // namespace booklist
