// The item rules of a channel.
#include "printout/print_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace booklist {
namespace {

// A device that counts every byte as one position and shows a line end as "|".
struct LineDevice : ChannelDevice {
  explicit LineDevice(int w) : lineWidth(w) {}
  int width() const override { return lineWidth; }
  int column() const override { return col; }
  // Nothing here breaks at the width, so a "|" in the output shows a line end that the channel
  // asked for.
  void sendBytes(std::string_view bytes) override {
    out.append(bytes);
    col += static_cast<int>(bytes.size());
  }
  void endLine() override {
    out += "|";
    col = 0;
  }
  int lineWidth;
  int col = 0;
  std::string out;
};

// Selects the print call, because the fit rule depends on the kind of item: text and integers move
// to a new line when too long, amounts don't.
enum class Item { Text, Integer, Amount };

// In the zone cases a move needs room for the whole next zone. At width 80, column 55 goes to 56,
// whose zone ends at 70; from 56 the next zone would run from 70 to 84, so the line ends instead.
// For the fit rule, 74 + 6 = 80 still fits and 75 + 6 = 81 doesn't.
TEST(PrintChannel, FitAndZoneRules) {
  const struct {
    const char* name;
    int width;
    int startColumn;
    Item item;
    const char* text;  // the text item; the integer 42 or the amount 1.0 otherwise
    ItemEnd end;
    const char* expected;  // after the start column's x's
  } cases[] = {
      {"zone at 55 moves one blank", 80, 55, Item::Text, "", ItemEnd::NextZone, " "},
      {"zone at 56 ends the line", 80, 56, Item::Text, "", ItemEnd::NextZone, "|"},
      {"zone at 0 moves a whole zone", 80, 0, Item::Text, "", ItemEnd::NextZone, "              "},
      {"zone at 14 moves a whole zone", 80, 14, Item::Text, "", ItemEnd::NextZone,
       "              "},
      {"zone at 41", 80, 41, Item::Text, "", ItemEnd::NextZone, " "},
      {"zone after an item", 80, 0, Item::Text, "1987", ItemEnd::NextZone, "1987          "},
      {"narrow: zone at 12", 40, 12, Item::Text, "", ItemEnd::NextZone, "  "},
      {"narrow: zone at 14 ends the line", 40, 14, Item::Text, "", ItemEnd::NextZone, "|"},
      {"fits exactly", 80, 74, Item::Text, "ABCDEF", ItemEnd::Join, "ABCDEF"},
      {"one too long starts a line", 80, 75, Item::Text, "ABCDEF", ItemEnd::Join, "|ABCDEF"},
      {"too long at column 0 stays", 10, 0, Item::Text, "ABCDEFGHIJKL", ItemEnd::Join,
       "ABCDEFGHIJKL"},
      {"integer counts its blanks", 80, 77, Item::Integer, "", ItemEnd::Join, "| 42 "},
      {"integer fits", 80, 76, Item::Integer, "", ItemEnd::Join, " 42 "},
      {"amount has no fit rule", 80, 75, Item::Amount, "", ItemEnd::Join, "     $1.00"},
      {"empty item ends a line", 80, 3, Item::Text, "", ItemEnd::EndLine, "|"},
      {"join adds nothing", 80, 3, Item::Text, "AB", ItemEnd::Join, "AB"},
  };
  for (const auto& c : cases) {
    LineDevice device(c.width);
    PrintChannel channel(device);
    // The filler goes straight to the device, past the channel's fit rule, so the channel must
    // take its starting column from the device.
    device.sendBytes(std::string(static_cast<std::size_t>(c.startColumn), 'x'));
    switch (c.item) {
      case Item::Text:
        channel.printText(c.text, c.end);
        break;
      case Item::Integer:
        channel.printInteger(42, c.end);
        break;
      case Item::Amount:
        channel.printAmount(1.0f, c.end);
        break;
    }
    // Output is only ever appended, so cutting off the filler leaves exactly what the item
    // produced, including a line end placed before it.
    EXPECT_EQ(device.out.substr(static_cast<std::size_t>(c.startColumn)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace booklist
