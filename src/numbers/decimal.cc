// Exact decimal digits of binary32 values, and the two half-up roundings of an amount: in
// general on digit strings, and for the ordinary amounts on whole numbers.
#include "numbers/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace booklist {

// The exact decimal value of a finite binary32 magnitude. The value is m x 2^(e - 24) with
// m a whole number below 2^24 (frexp's e), so it has at most 24 - e digits after the
// point, and the fixed form with that many decimals leaves nothing out.
Decimal exactDecimal(float magnitude) {
  int e = 0;
  std::frexp(magnitude, &e);
  const int decimals = std::max(0, 24 - e);
  char text[224];  // 39 whole digits at most, the point, 172 decimals at most
  auto result = std::to_chars(text, text + sizeof text, static_cast<double>(magnitude),
                              std::chars_format::fixed, decimals);
  Decimal d;
  for (const char* c = text; c != result.ptr; ++c) {
    if (*c != '.' && (*c != '0' || !d.digits.empty())) d.digits.push_back(*c);
  }
  d.exponent = -decimals;
  return d;
}

int integerDigits(const Decimal& d) {
  return static_cast<int>(d.digits.size()) + d.exponent;
}

Decimal roundHalfUp(Decimal d, int place) {
  if (d.digits.empty()) return {"", place};
  if (d.exponent >= place) {
    d.digits.append(static_cast<std::size_t>(d.exponent - place), '0');
    d.exponent = place;
    return d;
  }
  const auto drop = static_cast<std::size_t>(place - d.exponent);
  if (drop > d.digits.size()) return {"", place};  // the first dropped digit is a leading 0
  const char firstDropped = d.digits[d.digits.size() - drop];
  std::string kept = d.digits.substr(0, d.digits.size() - drop);
  if (firstDropped >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9')
      kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  if (kept.find_first_not_of('0') == std::string::npos) kept.clear();
  return {kept, place};
}

Decimal roundSignificant(const Decimal& d, int count) {
  return roundHalfUp(d, integerDigits(d) - count);
}

namespace {

// Below 2^24 and from 2^-21 up, the exact value of a binary32 magnitude is N / 10^k with
// N = m x 5^k below 2^128 (m the 24-bit mantissa, k = 24 - e), so both roundings of the
// amount (16 significant digits, then cents, each half up on the first dropped digit) can
// be done on whole numbers. Such an amount always fits the field or takes the "%" form.
__extension__ typedef unsigned __int128 Wide;

constexpr int WIDE_DIGITS = 38;    // 10^38 < 2^128
constexpr int LARGEST_SCALE = 44;  // k for the smallest ordinary amounts, e = -20

template <int BASE, int LARGEST>
constexpr std::array<Wide, LARGEST + 1> powersOf() {
  std::array<Wide, LARGEST + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i)
    powers[i] = powers[i - 1] * BASE;
  return powers;
}

constexpr auto POWERS_OF_TEN = powersOf<10, WIDE_DIGITS>();
constexpr auto POWERS_OF_FIVE = powersOf<5, LARGEST_SCALE>();

int bitWidth(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 64 + std::bit_width(high);
  return std::bit_width(static_cast<std::uint64_t>(v));
}

// The bit width times log10(2) (1233 / 4096, a little under it) gives the digit count of
// 2^width, which v has or falls one short of.
int digitCount(Wide v) {
  const int estimate = bitWidth(v) * 1233 >> 12;
  return v >= POWERS_OF_TEN[static_cast<std::size_t>(estimate)] ? estimate + 1 : estimate;
}

// v with its last `drop` digits dropped, rounded half up on the first of them; a negative
// drop appends zeros.
Wide dropDigitsHalfUp(Wide v, int drop) {
  if (drop <= 0) return v * POWERS_OF_TEN[static_cast<std::size_t>(-drop)];
  const Wide unit = POWERS_OF_TEN[static_cast<std::size_t>(drop)];
  const Wide half = unit / 2;  // 5 followed by drop - 1 zeros
  if (v < unit) return v >= half ? 1 : 0;
  // Most amounts fit 64 bits here, where the division is far cheaper than a 128-bit one.
  if (v >> 64 == 0) {
    const auto narrow = static_cast<std::uint64_t>(v);
    const auto narrowUnit = static_cast<std::uint64_t>(unit);
    const std::uint64_t kept = narrow / narrowUnit;
    return narrow % narrowUnit >= half ? kept + 1 : kept;
  }
  const Wide kept = v / unit;
  return v % unit >= half ? kept + 1 : kept;
}

}  // namespace

bool ordinaryAmountCents(float magnitude, std::uint64_t& cents) {
  // magnitude = m x 2^(e - 24): m is the stored fraction under its implicit leading 1. Zero,
  // subnormals, infinity and NaN all fall outside the range.
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const int e = static_cast<int>(bits >> 23) - 126;
  if (e < -20 || e > 24) return false;
  int scale = 24 - e;  // n stands for n / 10^scale
  // Mostly the cents come straight from 100 m / 2^scale (below 2^31 x 2^44): the whole
  // cents and the rest, a fraction of a cent in units of 2^-scale. From half a cent up
  // both roundings go up. Below it, the rounding to 16 significant digits (at least 6
  // digits after the cents, the amount being below 2^24) can carry up to half a cent only
  // within 5 x 10^-7 cent of it; outside 2^-20 cent of it both roundings go down.
  const std::uint64_t hundredths = std::uint64_t{(bits & 0x7FFFFFu) | 0x800000u} * 100;
  const std::uint64_t whole = hundredths >> scale;
  const std::uint64_t rest = hundredths - (whole << scale);
  const std::uint64_t half = (std::uint64_t{1} << scale) >> 1;
  if (scale > 0 && rest >= half) {
    cents = whole + 1;
    return true;
  }
  if (scale <= 20 || half - rest > std::uint64_t{1} << (scale - 20)) {
    cents = whole;
    return true;
  }
  Wide n = Wide{(bits & 0x7FFFFFu) | 0x800000u} * POWERS_OF_FIVE[static_cast<std::size_t>(scale)];
  const int digits = digitCount(n);
  if (digits > 16) {
    n = dropDigitsHalfUp(n, digits - 16);
    scale -= digits - 16;
  }
  cents = static_cast<std::uint64_t>(dropDigitsHalfUp(n, scale - 2));
  return true;
}

std::string centsDigits(float magnitude) {
  std::string digits;
  if (std::uint64_t cents = 0; ordinaryAmountCents(magnitude, cents)) {
    char text[20];  // the whole cents of a 64-bit count
    digits.assign(text, std::to_chars(std::begin(text), std::end(text), cents).ptr);
  } else {
    digits = roundHalfUp(roundSignificant(exactDecimal(magnitude), 16), -2).digits;
  }
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

}  // namespace booklist
