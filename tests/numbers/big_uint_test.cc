// The big unsigned integer and its rounding to a binary value.
#include "numbers/big_uint.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace booklist {
namespace {

TEST(BigUint, ArithmeticAcrossLimbs) {
  BigUint x = fromUint64(0xFFFFFFFFFFFFFFFFu);
  multiplySmall(x, 10);
  EXPECT_EQ(bitLength(x), 68);
  divideSmall(x, 10);
  EXPECT_EQ(x.limbs, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  const BigUint square = multiply(fromUint64(0x100000001u), fromUint64(0x100000001u));
  EXPECT_EQ(square.limbs, (std::vector<std::uint32_t>{1, 2, 1}));  // 2^64 + 2^33 + 1
  EXPECT_TRUE(fromUint64(0).limbs.empty());
  EXPECT_TRUE(bitAt(square, 64));
  EXPECT_FALSE(bitAt(square, 65));
  EXPECT_FALSE(bitAt(square, -1));
  EXPECT_TRUE(anyBitBelow(square, 1));
  EXPECT_FALSE(anyBitBelow(fromUint64(8), 3));
}

TEST(BigUint, RoundBinaryNearestTiesToEven) {
  const struct {
    std::uint64_t value;
    bool inexact;
    std::uint64_t significand;
    std::int64_t exponent;
  } cases[] = {
      {0b1011, false, 0b110, 1},  // 5.5 of two-bit steps: a tie goes to even (6)
      {0b1001, false, 0b100, 1},  // 4.5: a tie goes to even (4)
      {0b1001, true, 0b101, 1},   // just above the tie: up
      {0b1000, false, 0b100, 1},  // exact
      {0b1111, false, 0b100, 2},  // the carry makes a new top bit
      {0b111, false, 0b111, 0},   // fits: nothing dropped
  };
  for (const auto& c : cases) {
    const Binary r = roundBinary(fromUint64(c.value), 0, 3, NO_EXPONENT_LIMIT, c.inexact);
    EXPECT_EQ(r.significand, c.significand) << c.value << (c.inexact ? " inexact" : "");
    EXPECT_EQ(r.exponent, c.exponent) << c.value;
  }
  // The lowest bit kept is never below 2^minExponent: 0b1011 x 2^-4 to steps of 2^-2.
  const Binary limited = roundBinary(fromUint64(0b1011), -4, 64, -2, false);
  EXPECT_EQ(limited.significand, 0b11u);
  EXPECT_EQ(limited.exponent, -2);
}

}  // namespace
}  // namespace booklist
