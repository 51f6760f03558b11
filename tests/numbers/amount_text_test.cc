// The integer and amount texts: the free format, the template's field, the "%" overflow
// and the exponent form.
#include "numbers/amount_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace booklist {
namespace {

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

}  // namespace
}  // namespace booklist
