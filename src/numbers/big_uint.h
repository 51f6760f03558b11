// Unsigned integers of any size, for exact arithmetic on decimal numbers, and their
// rounding to a binary value of a given precision.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace booklist {

// An unsigned integer of any size, 32-bit limbs, least significant first, no leading
// zero limbs.
struct BigUint {
  std::vector<std::uint32_t> limbs;
};

BigUint fromUint64(std::uint64_t v);
void multiplySmall(BigUint& x, std::uint32_t factor);
void divideSmall(BigUint& x, std::uint32_t divisor);  // rounds down
BigUint multiply(const BigUint& a, const BigUint& b);
std::int64_t bitLength(const BigUint& x);      // 0 for zero
bool bitAt(const BigUint& x, std::int64_t i);  // false outside the number
bool anyBitBelow(const BigUint& x, std::int64_t i);

// A binary value: significand * 2^exponent.
struct Binary {
  std::uint64_t significand;
  std::int64_t exponent;
};

// A minExponent for roundBinary that never binds.
inline constexpr std::int64_t NO_EXPONENT_LIMIT = std::numeric_limits<std::int64_t>::min() / 4;

// x * 2^exponent (plus something below its lowest bit when `inexact`) rounded to the
// nearest value with `precision` significant bits (at most 64) whose lowest bit is not
// below 2^minExponent, ties to even. Zero is {0, 0}.
Binary roundBinary(const BigUint& x, std::int64_t exponent, int precision, std::int64_t minExponent,
                   bool inexact);

}  // namespace booklist
