// The exact decimal of a float, the half-up roundings, and the cents of an amount on both
// of its roads: the whole-number one for ordinary magnitudes and the digit-string one.
#include "numbers/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace booklist {
namespace {

std::string plain(const Decimal& d) {
  return (d.digits.empty() ? "0" : d.digits) + "e" + std::to_string(d.exponent);
}

TEST(Decimal, ExactValueAndRoundings) {
  EXPECT_EQ(plain(exactDecimal(0.1f)), "100000001490116119384765625e-27");
  EXPECT_EQ(plain(exactDecimal(16777216.0f)), "16777216e0");
  EXPECT_EQ(integerDigits(exactDecimal(123.5f)), 3);
  const struct {
    const char* digits;
    int exponent;
    int place;
    const char* rounded;
  } cases[] = {
      {"125", -3, -2, "13e-2"},   // half goes up
      {"1249", -4, -2, "12e-2"},  // below half goes down
      {"995", -3, -2, "100e-2"},  // the carry runs through every digit
      {"4", -3, -2, "0e-2"},      // the first dropped digit is a leading zero
      {"5", -3, -2, "1e-2"},
      {"7", 0, -2, "700e-2"},  // a place below the exponent appends zeros
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain(roundHalfUp({c.digits, c.exponent}, c.place)), c.rounded)
        << c.digits << "e" << c.exponent << " to " << c.place;
  }
  EXPECT_EQ(plain(roundSignificant({"123456789", 0}, 7)), "1234568e2");
}

TEST(Decimal, CentsDigits) {
  const struct {
    float value;
    const char* digits;
  } cases[] = {
      {0.0f, "000"},
      {0.5f, "050"},
      {0.125f, "013"},
      {0.005f, "000"},  // stored just below half a cent
      {45.67f, "4567"},
      {9999.995f, "1000000"},
      {16777215.0f, "1677721500"},
      {16777216.0f, "1677721600"},  // the first magnitude past the whole-number road
      {std::numeric_limits<float>::denorm_min(), "000"},
      {std::numeric_limits<float>::max(), "34028234663852890000000000000000000000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(centsDigits(c.value), c.digits) << static_cast<double>(c.value);
}

// Wherever the whole-number road answers, it agrees with the digit strings.
TEST(Decimal, OrdinaryCentsAgreeWithTheDigitRoad) {
  std::mt19937 random(20261226);
  std::uniform_int_distribution<std::uint32_t> bits(0x35000000u, 0x4B800000u);  // 2^-21..2^24
  for (int i = 0; i < 200000; ++i) {
    const float magnitude = std::bit_cast<float>(bits(random));
    std::uint64_t cents = 0;
    ASSERT_TRUE(ordinaryAmountCents(magnitude, cents)) << static_cast<double>(magnitude);
    std::string expected = roundHalfUp(roundSignificant(exactDecimal(magnitude), 16), -2).digits;
    if (expected.empty()) expected = "0";
    ASSERT_EQ(std::to_string(cents), expected) << static_cast<double>(magnitude);
  }
  std::uint64_t untouched = 7;
  EXPECT_FALSE(ordinaryAmountCents(16777216.0f, untouched));
  EXPECT_FALSE(ordinaryAmountCents(0.0f, untouched));
  EXPECT_EQ(untouched, 7u);
}

}  // namespace
}  // namespace booklist
