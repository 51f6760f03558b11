// Compiled terminfo entries, read as the terminfo library stores them: a header of six
// little-endian 16-bit counts, the names, the booleans, the numbers, the string offsets
// and the string table; then, optionally, the extended part: the same for capabilities
// that are named in the entry itself, of which only Se is read.
#include "keys/terminfo_entry.h"

#include <algorithm>
#include <cstdint>

namespace booklist {

namespace {

constexpr int MAGIC_16_BIT_NUMBERS = 0432;   // the numbers are 16-bit
constexpr int MAGIC_32_BIT_NUMBERS = 01036;  // the numbers are 32-bit
constexpr std::size_t HEADER_SIZE = 12;
// Longer strings are not ones a key sends or a keypad mode needs.
constexpr std::size_t MAX_STRING_LENGTH = 32;

// Indexes into the standard strings, in the order the format fixes.
constexpr int BACK_TAB_INDEX = 148;  // kcbt
constexpr int BACKSPACE_INDEX = 55;  // kbs
constexpr int ENTER_INDEX = 165;     // kent
constexpr int KEYPAD_LOCAL = 88;     // rmkx
constexpr int KEYPAD_TRANSMIT = 89;  // smkx
constexpr Key functionKey(int number) {
  return Key::function(number);
}
constexpr struct {
  int index;
  Key key;
} KEY_INDEXES[] = {
    {87, KEY_UP},         // kcuu1
    {61, KEY_DOWN},       // kcud1
    {79, KEY_LEFT},       // kcub1
    {83, KEY_RIGHT},      // kcuf1
    {76, KEY_HOME},       // khome
    {164, KEY_END},       // kend
    {77, KEY_INSERT},     // kich1
    {59, KEY_DELETE},     // kdch1
    {82, KEY_PAGE_UP},    // kpp
    {81, KEY_PAGE_DOWN},  // knp
    {BACK_TAB_INDEX, KEY_SHIFT_TAB},
    {BACKSPACE_INDEX, KEY_BACKSPACE},
    {ENTER_INDEX, KEY_ENTER},
    {66, functionKey(1)},  // kf1, then kf2 .. kf9 at 68 .. 75, kf10 at 67
    {68, functionKey(2)},
    {69, functionKey(3)},
    {70, functionKey(4)},
    {71, functionKey(5)},
    {72, functionKey(6)},
    {73, functionKey(7)},
    {74, functionKey(8)},
    {75, functionKey(9)},
    {67, functionKey(10)},
    {216, functionKey(11)},  // kf11
    {217, functionKey(12)},  // kf12
};

int16_t read16(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
}

// Padding, "$<5>" or "$<2*/>", is a delay for slow terminals: no byte to send.
std::string withoutPadding(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$<") {
      const std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

class EntryStrings {
 public:
  EntryStrings(std::string_view offsets, std::string_view table)
      : offsets_(offsets), table_(table) {}

  // The string at `index`; empty when absent, cancelled, out of the table or too long.
  std::string at(int index) const {
    const auto at = static_cast<std::size_t>(index) * 2;
    if (at + 2 > offsets_.size()) return {};
    const int offset = read16(offsets_, at);
    if (offset < 0 || static_cast<std::size_t>(offset) >= table_.size()) return {};
    const std::string_view rest = table_.substr(static_cast<std::size_t>(offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || end > MAX_STRING_LENGTH * 2) return {};
    std::string bytes = withoutPadding(rest.substr(0, end));
    if (bytes.size() > MAX_STRING_LENGTH) return {};
    return bytes;
  }

 private:
  std::string_view offsets_;
  std::string_view table_;
};

// Drops the keypad's own mode switch (`mode`, ESC = or ESC >) from a keypad string.
std::string withoutKeypadMode(std::string bytes, std::string_view mode) {
  for (std::size_t at = bytes.find(mode); at != std::string::npos; at = bytes.find(mode, at))
    bytes.erase(at, mode.size());
  return bytes;
}

// The extended strings' Se: after the standard table (on an even byte) come five counts
// (booleans, numbers, strings, table items, table size), the booleans, the numbers, the
// strings' offsets, the names' offsets, then a table of the strings followed by the names.
std::string cursorShapeReset(std::string_view extended, bool wideNumbers) {
  if (extended.size() < HEADER_SIZE - 2) return {};
  int counts[5] = {};
  for (int i = 0; i < 5; ++i) {
    counts[i] = read16(extended, static_cast<std::size_t>(i) * 2);
    if (counts[i] < 0) return {};
  }
  const auto [booleans, numbers, strings, items, tableSize] = counts;
  std::size_t at = 10 + static_cast<std::size_t>(booleans);
  at += at % 2;
  at += static_cast<std::size_t>(numbers) * (wideNumbers ? 4 : 2);
  const std::size_t names = static_cast<std::size_t>(booleans + numbers + strings);
  if (static_cast<std::size_t>(items) < static_cast<std::size_t>(strings)) return {};
  const std::size_t offsetsSize = (static_cast<std::size_t>(strings) + names) * 2;
  if (at + offsetsSize + static_cast<std::size_t>(tableSize) > extended.size()) return {};
  const std::string_view valueOffsets = extended.substr(at, static_cast<std::size_t>(strings) * 2);
  const std::string_view nameOffsets = extended.substr(at + valueOffsets.size(), names * 2);
  const std::string_view table =
      extended.substr(at + offsetsSize, static_cast<std::size_t>(tableSize));
  // The names start after the last of the strings.
  std::size_t namesStart = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(strings); ++i) {
    const int offset = read16(valueOffsets, i * 2);
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) continue;
    const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) return {};
    namesStart = std::max(namesStart, end + 1);
  }
  const std::string_view nameTable = table.substr(namesStart);
  for (std::size_t i = 0; i < static_cast<std::size_t>(strings); ++i) {
    const int nameOffset =
        read16(nameOffsets, (static_cast<std::size_t>(booleans + numbers) + i) * 2);
    if (nameOffset < 0 || static_cast<std::size_t>(nameOffset) >= nameTable.size()) continue;
    if (nameTable.substr(static_cast<std::size_t>(nameOffset), 3) != std::string_view("Se\0", 3))
      continue;
    return EntryStrings(valueOffsets, table).at(static_cast<int>(i));
  }
  return {};
}

}  // namespace

std::optional<TerminalDescription> parseTerminalDescription(std::string_view entry) {
  if (entry.size() < HEADER_SIZE) return std::nullopt;
  const int magic = read16(entry, 0);
  if (magic != MAGIC_16_BIT_NUMBERS && magic != MAGIC_32_BIT_NUMBERS) return std::nullopt;
  const int counts[5] = {read16(entry, 2), read16(entry, 4), read16(entry, 6), read16(entry, 8),
                         read16(entry, 10)};
  for (const int count : counts) {
    if (count < 0) return std::nullopt;
  }
  const auto [nameSize, booleans, numbers, strings, tableSize] = counts;
  std::size_t at = HEADER_SIZE + static_cast<std::size_t>(nameSize) + booleans;
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * (magic == MAGIC_32_BIT_NUMBERS ? 4 : 2);
  const std::size_t offsetsSize = static_cast<std::size_t>(strings) * 2;
  if (at + offsetsSize + static_cast<std::size_t>(tableSize) > entry.size()) return std::nullopt;
  const EntryStrings text(entry.substr(at, offsetsSize),
                          entry.substr(at + offsetsSize, static_cast<std::size_t>(tableSize)));

  TerminalDescription description;
  const std::string keypadOn = text.at(KEYPAD_TRANSMIT);
  const std::string keypadOff = text.at(KEYPAD_LOCAL);
  description.keypadOn = withoutKeypadMode(keypadOn, "\x1b=");
  description.keypadOff = withoutKeypadMode(keypadOff, "\x1b>");
  // A mode that could not be undone is not set; one never set is not undone.
  if (description.keypadOn.empty() || description.keypadOff.empty()) {
    description.keypadOn.clear();
    description.keypadOff.clear();
  }
  for (const auto& [index, key] : KEY_INDEXES) {
    std::string bytes = text.at(index);
    if (!bytes.empty()) description.keys.push_back({key, std::move(bytes)});
  }
  std::size_t extended = at + offsetsSize + static_cast<std::size_t>(tableSize);
  extended += extended % 2;
  if (extended < entry.size())
    description.cursorShapeReset =
        cursorShapeReset(entry.substr(extended), magic == MAGIC_32_BIT_NUMBERS);
  return description;
}

}  // namespace booklist
