// The item rules of a channel and the integer and amount texts.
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

TEST(IntegerText, FreeFormat) {
  const struct {
    std::int16_t value;
    const char* text;
  } cases[] = {{1, " 1 "},  {42, " 42 "},        {0, " 0 "},
               {-7, "-7 "}, {-32768, "-32768 "}, {32767, " 32767 "}};
  for (const auto& c : cases)
    EXPECT_EQ(integerText(c.value), c.text) << c.value;
}

TEST(AmountText, UnderTheTemplate) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {123.45f, "   $123.45"},
      {45.67f, "    $45.67"},
      {0.0f, "     $0.00"},
      {-0.0f, "     $0.00"},
      {0.5f, "     $0.50"},
      {-0.5f, "    -$0.50"},
      {0.05f, "     $0.05"},
      {0.004f, "     $0.00"},
      {0.006f, "     $0.01"},
      {0.125f, "     $0.13"},
      {2.675f, "     $2.67"},
      {-0.001f, "    -$0.00"},
      {-45.5f, "   -$45.50"},
      {999999.0f, "$999999.00"},
      {-99999.0f, "-$99999.00"},
      {1000000.0f, "%$1000000.00"},
      {-100000.0f, "%-$100000.00"},
      {12345679.0f, "%$12345679.00"},
      {1000000000.0f, "%$1000000000.00"},
      {-1000000000.0f, "%-$10000.00E+05"},
      {10000000000.0f, "% $10000.00E+06"},
      {12345678848.0f, "% $12345.68E+06"},
      // Beyond the examples: a cent carry, the largest and the smallest floats.
      {999999.9375f, "$999999.94"},
      {9999.995f, " $10000.00"},  // stored as 9999.9951171875: carries into a digit
      {-99999.99f, "-$99999.99"},
      {-999999.0f, "%-$999999.00"},
      // Half a cent exactly goes up; just below it, down.
      {1.625f, "     $1.63"},
      {-0.375f, "    -$0.38"},
      {0.005f, "     $0.00"},  // stored as 0.004999999888
      {1.005f, "     $1.00"},  // stored as 1.004999995
      {8388607.5f, "%$8388607.50"},
      {16777215.0f, "%$16777215.00"},
      {std::numeric_limits<float>::max(), "% $34028.23E+34"},
      {std::numeric_limits<float>::denorm_min(), "     $0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amountText(c.value), c.text) << "value " << static_cast<double>(c.value);
  }
}

TEST(AmountText, NotANumberAndInfinity) {
  EXPECT_EQ(amountText(std::numeric_limits<float>::quiet_NaN()), "       NaN");
  EXPECT_EQ(amountText(-std::numeric_limits<float>::quiet_NaN()), "       NaN");
  EXPECT_EQ(amountText(std::numeric_limits<float>::infinity()), "  Infinity");
  EXPECT_EQ(amountText(-std::numeric_limits<float>::infinity()), " -Infinity");
}

enum class Item { Text, Integer, Amount };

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
    EXPECT_EQ(device.out.substr(static_cast<std::size_t>(c.startColumn)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace booklist
