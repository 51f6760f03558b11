// A key is one value: a character or a named key with its modifiers, equal only to itself,
// and printed in words.
#include "keys/key.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace booklist {
namespace {

TEST(Key, EachKeyIsItsOwnValueAndSaysWhatItIs) {
  const struct {
    Key key;
    const char* text;
  } cases[] = {
      {Key::character('a'), "'a'"},
      {Key::character('A', ALT), "Alt+'A'"},
      {Key::character(0x0D), "0x0D"},
      {Key::character(0xB0), "0xB0"},
      {KEY_CTRL_2, "Ctrl+'2'"},
      {KEY_CTRL_LEFT, "Ctrl+Left"},
      {KEY_LEFT, "Left"},
      {KEY_SHIFT_TAB, "Shift+Tab"},
      {Key::character(0x09), "0x09"},
      {Key::function(1), "F1"},
      {Key::function(12, SHIFT), "Shift+F12"},
      {Key::function(3, CTRL | ALT), "Ctrl+Alt+F3"},
      {KEY_CTRL_BREAK, "Ctrl+Break"},
      {KEY_IGNORED, "(no action)"},
  };
  std::set<std::uint16_t> values;
  for (const auto& c : cases) {
    EXPECT_EQ(c.key.text(), c.text);
    std::ostringstream printed;
    printed << c.key;
    EXPECT_EQ(printed.str(), c.text);
    EXPECT_TRUE(values.insert(c.key.value()).second) << c.text << " shares its value";
    EXPECT_EQ(c.key, c.key);
  }
  EXPECT_NE(Key::character('A'), Key::character('A', ALT));
  EXPECT_NE(Key::function(1), Key::function(1, SHIFT));
  EXPECT_EQ(Key::function(5).functionNumber(), 5);
  EXPECT_EQ(Key::function(12, CTRL).functionNumber(), 12);
  EXPECT_EQ(KEY_HOME.functionNumber(), 0);
  EXPECT_EQ(Key::character(0xB0).code(), 0xB0);
  EXPECT_EQ(KEY_CTRL_LEFT.modifiers(), CTRL);
}

}  // namespace
}  // namespace booklist
