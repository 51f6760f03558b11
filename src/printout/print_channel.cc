// The item rules of a print channel (fit rule, zone rule, line end) and the texts of
// integers and of amounts under AMOUNT_TEMPLATE.
#include "printout/print_channel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace booklist {

namespace {

// A non-negative decimal number: digits x 10^exponent. Empty digits mean zero; digits
// never start with '0'.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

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

// Digits before the decimal point; 0 or less for a number below 1.
int integerDigits(const Decimal& d) {
  return static_cast<int>(d.digits.size()) + d.exponent;
}

// Rounds half up so that the last kept digit stands for 10^place; the result's exponent
// is place.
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

// Rounds half up to `count` significant digits.
Decimal roundSignificant(const Decimal& d, int count) {
  return roundHalfUp(d, integerDigits(d) - count);
}

// Below 2^24 and from 2^-21 up, the exact value of a binary32 magnitude is N / 10^k with
// N = m x 5^k below 2^128 (m the 24-bit mantissa, k = 24 - e), so both roundings of the
// amount (16 significant digits, then cents, each half up on the first dropped digit) can
// be done on whole numbers. Such an amount always fits the field or takes the "%" form.
__extension__ typedef unsigned __int128 Wide;

constexpr int WIDE_DIGITS = 38;  // 10^38 < 2^128

constexpr std::array<Wide, WIDE_DIGITS + 1> POWERS_OF_TEN = [] {
  std::array<Wide, WIDE_DIGITS + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i)
    powers[i] = powers[i - 1] * 10;
  return powers;
}();

int digitCount(Wide v) {
  int n = 0;
  while (n <= WIDE_DIGITS && v >= POWERS_OF_TEN[static_cast<std::size_t>(n)])
    ++n;
  return n;
}

// v with its last `drop` digits dropped, rounded half up on the first of them; a negative
// drop appends zeros.
Wide dropDigitsHalfUp(Wide v, int drop) {
  if (drop <= 0) return v * POWERS_OF_TEN[static_cast<std::size_t>(-drop)];
  const Wide unit = POWERS_OF_TEN[static_cast<std::size_t>(drop)];
  const Wide kept = v / unit;
  return v % unit >= 5 * POWERS_OF_TEN[static_cast<std::size_t>(drop - 1)] ? kept + 1 : kept;
}

bool ordinaryAmountCents(float magnitude, std::uint64_t& cents) {
  int e = 0;
  const float fraction = std::frexp(magnitude, &e);
  if (magnitude == 0.0f || e < -20 || e > 24) return false;
  int scale = 24 - e;  // n stands for n / 10^scale
  Wide n = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  for (int i = 0; i < scale; ++i)
    n *= 5;
  const int digits = digitCount(n);
  if (digits > 16) {
    n = dropDigitsHalfUp(n, digits - 16);
    scale -= digits - 16;
  }
  cents = static_cast<std::uint64_t>(dropDigitsHalfUp(n, scale - 2));
  return true;
}

std::string nonFiniteText(float value) {
  if (std::isnan(value)) return "       NaN";
  return value < 0 ? " -Infinity" : "  Infinity";
}

}  // namespace

void PrintChannel::printText(std::string_view text, ItemEnd end) {
  const int room = width() - column();
  if (static_cast<long>(text.size()) > room && column() != 0) device_.endLine();
  device_.sendBytes(text);
  applyItemEnd(end);
}

void PrintChannel::printInteger(std::int16_t value, ItemEnd end) {
  printText(integerText(value), end);
}

void PrintChannel::printAmount(float value, ItemEnd end) {
  device_.sendBytes(amountText(value));  // no fit rule for the amount
  applyItemEnd(end);
}

void PrintChannel::applyItemEnd(ItemEnd end) {
  switch (end) {
    case ItemEnd::Join:
      break;
    case ItemEnd::EndLine:
      device_.endLine();
      break;
    case ItemEnd::NextZone: {
      const int k = column();
      const int n = ZONE_WIDTH - k % ZONE_WIDTH;
      if (width() - k >= n + ZONE_WIDTH) {
        device_.sendBytes(std::string(static_cast<std::size_t>(n), ' '));
      } else if (k != 0) {
        device_.endLine();
      }
      break;
    }
  }
}

std::string integerText(std::int16_t value) {
  const int wide = value;
  return (wide < 0 ? "-" : " ") + std::to_string(wide < 0 ? -wide : wide) + " ";
}

std::string amountText(float value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  const bool negative = value < 0;  // a negative zero is not negative
  const float magnitude = std::fabs(value);

  // Cents: the digits before the point ("" below 1) and the two decimals.
  std::string whole;
  std::string decimals;
  if (std::uint64_t cents = 0; ordinaryAmountCents(magnitude, cents)) {
    if (cents >= 100) whole = std::to_string(cents / 100);
    decimals = {static_cast<char>('0' + cents / 10 % 10), static_cast<char>('0' + cents % 10)};
  } else {
    std::string digits = roundHalfUp(roundSignificant(exactDecimal(magnitude), 16), -2).digits;
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    whole = digits.substr(0, digits.size() - 2);
    decimals = digits.substr(digits.size() - 2);
    if (whole == "0") whole.clear();
  }
  const int n = static_cast<int>(whole.size());

  const std::string sign = negative ? "-" : "";
  const int used = n + 1 + (negative ? 1 : 0);
  constexpr int FIELD = 7;  // positions before the point under AMOUNT_TEMPLATE
  if (used <= FIELD) {
    const int blanks = FIELD - used - (n == 0 ? 1 : 0);
    return std::string(static_cast<std::size_t>(blanks), ' ') + sign + "$" +
           (n == 0 ? "0" : whole) + "." + decimals;
  }
  if (used - FIELD <= 4) return "%" + sign + "$" + whole + "." + decimals;

  // Exponent form: seven significant digits as ddddd.dd E+xx.
  const Decimal seven = roundSignificant(roundSignificant(exactDecimal(magnitude), 16), 7);
  const int x = integerDigits(seven) - 5;
  std::string exponent = std::to_string(x);
  if (exponent.size() < 2) exponent.insert(0, "0");
  return "%" + (negative ? sign : " ") + "$" + seven.digits.substr(0, 5) + "." +
         seven.digits.substr(5, 2) + "E+" + exponent;
}

}  // namespace booklist
