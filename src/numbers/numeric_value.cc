// The numeric value of a text: the decimal reading with its 18 significant digits and
// exact two-step rounding, and the based readings of &H, &O and &.
#include "numbers/numeric_value.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "errors/run_error.h"
#include "numbers/big_uint.h"
#include "text/digits.h"

namespace booklist {

namespace {

// Inside a decimal number carriage returns are ignored as well.
bool isInnerBlank(char c) {
  return isLeadingBlank(c) || c == '\r';
}

// The value of c as a digit of `base` (8 or 16), or -1.
int basedDigit(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < base ? d : -1;
}

// 10^k rounded to a 64-bit significand.
Binary extendedPowerOfTen(std::int64_t k) {
  if (k >= 0) {
    BigUint p = fromUint64(1);
    for (std::int64_t i = 0; i < k; ++i)
      multiplySmall(p, 10);
    return roundBinary(p, 0, 64, NO_EXPONENT_LIMIT, false);
  }
  // floor(2^m / 10^-k) keeps more than 66 bits for every k < 0, and is never exact.
  const std::int64_t m = 4 * -k + 70;
  BigUint q{std::vector<std::uint32_t>(static_cast<std::size_t>(m / 32 + 1), 0)};
  q.limbs.back() = std::uint32_t{1} << (m % 32);
  for (std::int64_t i = 0; i < -k; ++i)
    divideSmall(q, 10);
  return roundBinary(q, -m, 64, NO_EXPONENT_LIMIT, true);
}

constexpr int SIGNIFICANT_DIGITS = 18;
constexpr std::int64_t EXPONENT_LIMIT = 100000;  // far beyond every double, and no wrap
constexpr std::int64_t ZERO_BELOW = -400;        // N * 10^k < 2^-1075 for every k below
constexpr std::int64_t OVERFLOW_ABOVE = 300;     // N * 10^k > DBL_MAX for every k above
constexpr std::uint64_t WRITTEN_LIMIT = std::uint64_t{1} << 33;  // saturation of `written`

// The magnitude N * 10^k as a double, N below 10^18.
double scaledMagnitude(std::uint64_t n, std::int64_t k) {
  if (n == 0 || k < ZERO_BELOW) return 0.0;
  if (k > OVERFLOW_ABOVE) raiseRunError(OVERFLOW_ERROR);
  const Binary power = extendedPowerOfTen(k);
  const Binary product = roundBinary(multiply(fromUint64(n), fromUint64(power.significand)),
                                     power.exponent, 64, NO_EXPONENT_LIMIT, false);
  const Binary nearest = roundBinary(fromUint64(product.significand), product.exponent,
                                     DBL_MANT_DIG, DBL_MIN_EXP - DBL_MANT_DIG, false);
  if (nearest.exponent + static_cast<std::int64_t>(std::bit_width(nearest.significand)) >
      DBL_MAX_EXP) {
    raiseRunError(OVERFLOW_ERROR);
  }
  const double value =
      std::ldexp(static_cast<double>(nearest.significand), static_cast<int>(nearest.exponent));
  if (value >= DBL_MAX) raiseRunError(OVERFLOW_ERROR);
  return value;
}

// ---- The two forms of a number ----

// What the type character after a number is checked against.
struct NumberForm {
  bool anyDigit = false;
  bool pointOrExponent = false;
  bool negative = false;
  std::uint64_t written = 0;  // the digits' integer value, saturating at WRITTEN_LIMIT
};

void checkTypeCharacter(char typeCharacter, const NumberForm& form, double value) {
  const bool integral = form.anyDigit && !form.pointOrExponent;
  if (typeCharacter == '%') {
    if (!integral || value < INT16_MIN || value > INT16_MAX) raiseRunError(TYPE_MISMATCH);
  }
  if (typeCharacter == '&') {
    const std::uint64_t limit =
        form.negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (!integral || form.written > limit) raiseRunError(TYPE_MISMATCH);
  }
}

void addWrittenDigit(NumberForm& form, int base, int digit) {
  form.written =
      std::min(form.written * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit),
               WRITTEN_LIMIT);
}

// A decimal text read from left to right; blanks (CR included) are skipped between the
// characters of a number.
struct DecimalScan {
  std::string_view text;
  std::size_t pos;

  char at() const { return pos < text.size() ? text[pos] : '\0'; }
  void skipBlanks() {
    while (pos < text.size() && isInnerBlank(text[pos]))
      ++pos;
  }
};

// The digits and the point of a decimal number: 0.d1d2d3... * 10^pointPlace.
struct Mantissa {
  std::uint64_t significand = 0;  // the significant digits taken, at most 18
  int taken = 0;
  std::int64_t pointPlace = 0;
  bool point = false;
};

Mantissa readMantissa(DecimalScan& scan, NumberForm& form) {
  Mantissa m;
  for (scan.skipBlanks(); scan.pos < scan.text.size(); ++scan.pos, scan.skipBlanks()) {
    const char c = scan.text[scan.pos];
    if (c == '.' && !m.point) {
      m.point = true;
    } else if (isDigit(c)) {
      const int d = c - '0';
      form.anyDigit = true;
      addWrittenDigit(form, 10, d);
      if (m.taken == 0 && d == 0) {
        if (m.point) --m.pointPlace;
      } else {
        if (m.taken < SIGNIFICANT_DIGITS) {
          m.significand = m.significand * 10 + static_cast<std::uint64_t>(d);
          ++m.taken;
        }
        if (!m.point) ++m.pointPlace;
      }
    } else {
      break;
    }
  }
  return m;
}

// The exponent after an E or D, saturating at EXPONENT_LIMIT; false, reading nothing, when
// no exponent letter follows.
bool readExponent(DecimalScan& scan, std::int64_t& exponent) {
  if (const char c = scan.at(); c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
  ++scan.pos;
  scan.skipBlanks();
  bool negative = false;
  if (scan.at() == '+' || scan.at() == '-') negative = scan.text[scan.pos++] == '-';
  for (scan.skipBlanks(); isDigit(scan.at()); ++scan.pos, scan.skipBlanks()) {
    exponent = std::min(exponent * 10 + (scan.at() - '0'), EXPONENT_LIMIT);
  }
  if (negative) exponent = -exponent;
  return true;
}

double decimalValue(std::string_view text, std::size_t pos) {
  DecimalScan scan{text, pos};
  NumberForm form;
  scan.skipBlanks();
  if (scan.at() == '+' || scan.at() == '-') form.negative = text[scan.pos++] == '-';
  Mantissa m = readMantissa(scan, form);
  std::int64_t exponent = 0;
  form.pointOrExponent = readExponent(scan, exponent) || m.point;

  double value = 0.0;
  if (form.anyDigit) {
    for (int i = m.taken; i < SIGNIFICANT_DIGITS; ++i)
      m.significand *= 10;
    value = scaledMagnitude(m.significand, m.pointPlace + exponent - SIGNIFICANT_DIGITS);
    if (form.negative) value = -value;
  }
  checkTypeCharacter(scan.at(), form, value);
  return value;
}

double basedValue(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  ++pos;  // the '&'
  int base = 8;
  if (at(pos) == 'H' || at(pos) == 'h') {
    base = 16;
    ++pos;
  } else if (at(pos) == 'O' || at(pos) == 'o') {
    ++pos;
  }
  NumberForm form;
  if (at(pos) == '+' || at(pos) == '-') form.negative = text[pos++] == '-';
  std::uint32_t accumulated = 0;  // wraps modulo 2^32
  for (int d; pos < text.size() && (d = basedDigit(text[pos], base)) >= 0; ++pos) {
    form.anyDigit = true;
    addWrittenDigit(form, base, d);
    accumulated = accumulated * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  if (form.negative) accumulated = 0u - accumulated;
  const char typeCharacter = at(pos);
  const double value = (accumulated >> 16) == 0 && typeCharacter != '&'
                           ? static_cast<std::int16_t>(accumulated)
                           : static_cast<std::int32_t>(accumulated);
  checkTypeCharacter(typeCharacter, form, value);
  return value;
}

}  // namespace

double numericValue(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isLeadingBlank(text[pos]))
    ++pos;
  if (pos < text.size() && text[pos] == '&') return basedValue(text, pos);
  return decimalValue(text, pos);
}

}  // namespace booklist
