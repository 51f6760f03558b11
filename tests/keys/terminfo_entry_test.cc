// A compiled terminfo entry made here, byte by byte: each key string the entry gives is
// the key it names, as one Key value; padding is no byte to send; the keypad strings lose
// the numeric keypad's own mode switch.
#include "keys/terminfo_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace booklist {
namespace {

constexpr int STRING_COUNT = 218;  // up to kf12, at 217

// An entry of 16-bit numbers with no booleans and no numbers, and `strings` (by their index
// in the format's order) in its string table.
std::string entryWith(const std::map<int, std::string>& strings) {
  const std::string names = "q-test|an entry of the test's own";
  std::string table;
  std::vector<int> offsets(STRING_COUNT, -1);
  for (const auto& [index, text] : strings) {
    offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
    table += text;
    table += '\0';
  }
  std::string entry;
  const auto put16 = [&](int value) {
    entry += static_cast<char>(value & 0xFF);
    entry += static_cast<char>((value >> 8) & 0xFF);
  };
  for (const int value : {0432, static_cast<int>(names.size()) + 1, 0, 0, STRING_COUNT,
                          static_cast<int>(table.size())})
    put16(value);
  entry += names;
  entry += '\0';
  if (entry.size() % 2 != 0) entry += '\0';  // the numbers (none here) start on an even byte
  for (const int offset : offsets)
    put16(offset);
  return entry + table;
}

std::optional<Key> keyOf(const TerminalDescription& description, const std::string& bytes) {
  for (const KeyString& string : description.keys)
    if (string.bytes == bytes) return string.key;
  return std::nullopt;
}

TEST(TerminfoEntry, EachKeyStringIsTheKeyItNames) {
  const struct {
    int index;
    const char* capability;
    std::string bytes;
    Key key;
  } cases[] = {
      {87, "kcuu1", "\x1bOA", KEY_UP},
      {61, "kcud1", "\x1bOB", KEY_DOWN},
      {79, "kcub1", "\x1bOD", KEY_LEFT},
      {83, "kcuf1", "\x1bOC", KEY_RIGHT},
      {76, "khome", "\x1b[1~", KEY_HOME},
      {164, "kend", "\x1b[4~", KEY_END},
      {77, "kich1", "\x1b[2~", KEY_INSERT},
      {59, "kdch1", "\x1b[3~", KEY_DELETE},
      {82, "kpp", "\x1b[5~", KEY_PAGE_UP},
      {81, "knp", "\x1b[6~", KEY_PAGE_DOWN},
      {148, "kcbt", "\x1b[Z", KEY_SHIFT_TAB},
      {55, "kbs", "\x7f", KEY_BACKSPACE},
      {165, "kent", "\x1bOM", KEY_ENTER},
      {66, "kf1", "\x1bOP", Key::function(1)},
      {75, "kf9", "\x1b[20~", Key::function(9)},
      {67, "kf10", "\x1b[21~", Key::function(10)},
      {216, "kf11", "\x1b[23~", Key::function(11)},
      {217, "kf12", "\x1b[24~", Key::function(12)},
  };
  std::map<int, std::string> strings;
  for (const auto& c : cases)
    strings[c.index] = c.bytes;
  const std::optional<TerminalDescription> description =
      parseTerminalDescription(entryWith(strings));
  ASSERT_TRUE(description);
  EXPECT_EQ(description->keys.size(), std::size(cases));
  for (const auto& c : cases)
    EXPECT_EQ(keyOf(*description, c.bytes), c.key) << c.capability;
}

TEST(TerminfoEntry, PaddingAndTheNumericKeypadsModeAreLeftOut) {
  const std::optional<TerminalDescription> description = parseTerminalDescription(entryWith({
      {87, "\x1bOA$<5>"},           // kcuu1 with a delay
      {89, "\x1b[?1h\x1b=$<2*/>"},  // smkx
      {88, "\x1b[?1l\x1b>"},        // rmkx
  }));
  ASSERT_TRUE(description);
  EXPECT_EQ(keyOf(*description, "\x1bOA"), KEY_UP);
  EXPECT_EQ(description->keypadOn, "\x1b[?1h");
  EXPECT_EQ(description->keypadOff, "\x1b[?1l");

  // A keypad mode that could not be undone is not set.
  const std::optional<TerminalDescription> onlyOn =
      parseTerminalDescription(entryWith({{89, "\x1b[?1h\x1b="}}));
  ASSERT_TRUE(onlyOn);
  EXPECT_EQ(onlyOn->keypadOn, "");
  EXPECT_EQ(onlyOn->keypadOff, "");
}

// Every cut of the entry short of its string table is refused, never read past its end.
TEST(TerminfoEntry, ACutEntryIsNone) {
  const std::string entry = entryWith({{87, "\x1bOA"}});
  for (std::size_t size = 0; size < entry.size(); ++size)
    EXPECT_FALSE(parseTerminalDescription(entry.substr(0, size))) << size;
  EXPECT_TRUE(parseTerminalDescription(entry));
}

}  // namespace
}  // namespace booklist
