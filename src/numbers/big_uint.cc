// Unsigned integers of any size, with the few operations the exact decimal reading needs,
// and their rounding to a binary value of a given precision.
#include "numbers/big_uint.h"

#include <algorithm>
#include <bit>

namespace booklist {

namespace {

// Numbers are worked on limb by limb, with the carry or remainder held in 64 bits between 32-bit
// limbs. The functions that build or change a number finish by trimming it, so zero is the empty
// vector and the top limb is nonzero. bitLength relies on that, and roundBinary takes its cut-off
// point from bitLength.
void trim(BigUint& x) {
  while (!x.limbs.empty() && x.limbs.back() == 0)
    x.limbs.pop_back();
}

}  // namespace

BigUint fromUint64(std::uint64_t v) {
  BigUint x{{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)}};
  trim(x);
  return x;
}

void multiplySmall(BigUint& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : x.limbs) {
    const std::uint64_t p = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
  if (carry != 0) x.limbs.push_back(static_cast<std::uint32_t>(carry));
  trim(x);
}

void divideSmall(BigUint& x, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (auto limb = x.limbs.rbegin(); limb != x.limbs.rend(); ++limb) {
    // The rest is below the divisor, so each quotient fits one limb; the divisor must not be zero.
    const std::uint64_t part = rest << 32 | *limb;
    *limb = static_cast<std::uint32_t>(part / divisor);
    rest = part % divisor;
  }
  trim(x);
}

BigUint multiply(const BigUint& a, const BigUint& b) {
  BigUint r{std::vector<std::uint32_t>(a.limbs.size() + b.limbs.size(), 0)};
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      // At most (2^32 - 1)^2 + 2 x (2^32 - 1) = 2^64 - 1, so the sum cannot overflow.
      const std::uint64_t p = std::uint64_t{a.limbs[i]} * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    // Earlier rows have not reached this limb, so the carry is stored, not added.
    r.limbs[i + b.limbs.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(r);
  return r;
}

std::int64_t bitLength(const BigUint& x) {
  if (x.limbs.empty()) return 0;
  return 32 * static_cast<std::int64_t>(x.limbs.size() - 1) +
         static_cast<std::int64_t>(std::bit_width(x.limbs.back()));
}

bool bitAt(const BigUint& x, std::int64_t i) {
  if (i < 0 || i >= bitLength(x)) return false;
  return (x.limbs[static_cast<std::size_t>(i / 32)] >> (i % 32) & 1) != 0;
}

bool anyBitBelow(const BigUint& x, std::int64_t i) {
  for (std::int64_t b = 0; b < i && b < bitLength(x); ++b) {
    if (bitAt(x, b)) return true;
  }
  return false;
}

Binary roundBinary(const BigUint& x, std::int64_t exponent, int precision, std::int64_t minExponent,
                   bool inexact) {
  const std::int64_t length = bitLength(x);
  if (length == 0) return {0, 0};
  // With x = 11 (binary 1011), exponent 0 and precision 3, low is 1 and kept is 5; the dropped 1
  // is a tie, and odd 5 goes up to 6, giving 12.
  const std::int64_t low = std::max(exponent + length - precision, minExponent);
  const std::int64_t drop = low - exponent;  // bits of x below the kept ones
  std::uint64_t kept = 0;
  for (std::int64_t b = length - 1; b >= std::max<std::int64_t>(drop, 0); --b) {
    kept = kept << 1 | (bitAt(x, b) ? 1 : 0);
  }
  if (drop <= 0) return {kept, exponent};  // exact
  const bool half = bitAt(x, drop - 1);
  const bool below = inexact || anyBitBelow(x, drop - 1);
  Binary r{kept, low};
  if (half && (below || (kept & 1) != 0)) {
    ++r.significand;
    // At precision 64 the increment wraps to 0, and a shift by 64 would be undefined.
    const std::uint64_t carried = precision == 64 ? 0 : std::uint64_t{1} << precision;
    if (r.significand == carried) {
      r.significand = std::uint64_t{1} << (precision - 1);
      ++r.exponent;
    }
  }
  return r;
}

}  // namespace booklist
