// The item rules of a print channel (fit rule, zone rule, line end) and the texts of
// integers and of amounts under AMOUNT_TEMPLATE.
#include "printout/print_channel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

// The cents that fill the field under AMOUNT_TEMPLATE at most: seven positions before the
// point for the sign, the dollar sign and the whole dollars (at least "0").
constexpr std::uint64_t FIELD_CENTS = 100'000'000;
constexpr std::uint64_t SIGNED_FIELD_CENTS = 10'000'000;

// An amount of the field's width, "   $123.45" or "    -$0.50", set right to left. Below
// FIELD_CENTS (SIGNED_FIELD_CENTS when negative) the dollars leave room for "$" and the
// sign; the digits never run past the field's start whatever they are.
ItemText fieldText(std::uint64_t cents, bool negative) {
  std::array<char, AMOUNT_TEMPLATE.size()> field;
  std::size_t at = field.size();
  field[--at] = static_cast<char>('0' + cents % 10);
  field[--at] = static_cast<char>('0' + cents / 10 % 10);
  field[--at] = '.';
  std::uint64_t dollars = cents / 100;
  do {
    field[--at] = static_cast<char>('0' + dollars % 10);
    dollars /= 10;
  } while (dollars != 0 && at > 1);
  field[--at] = '$';
  if (negative && at > 0) field[--at] = '-';
  while (at > 0)
    field[--at] = ' ';
  return ItemText({field.data(), field.size()});
}

std::string_view nonFiniteText(float value) {
  if (std::isnan(value)) return "       NaN";
  return value < 0 ? " -Infinity" : "  Infinity";
}

}  // namespace

void PrintChannel::printText(std::string_view text, ItemEnd end) {
  const int k = column();
  if (k != 0 && static_cast<long>(text.size()) > width() - k) device_.endLine();
  device_.sendBytes(text);
  if (end != ItemEnd::Join) applyItemEnd(end);
}

void PrintChannel::printInteger(std::int16_t value, ItemEnd end) {
  printText(integerItemText(value).view(), end);
}

void PrintChannel::printAmount(float value, ItemEnd end) {
  device_.sendBytes(amountItemText(value).view());  // no fit rule for the amount
  if (end != ItemEnd::Join) applyItemEnd(end);
}

bool PrintChannel::printPlainLine(std::string_view line) {
  return column() == 0 && line.size() < static_cast<std::size_t>(width()) &&
         device_.sendPlainLine(line);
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
        constexpr std::string_view ZONE_BLANKS = "              ";
        static_assert(ZONE_BLANKS.size() == ZONE_WIDTH);
        device_.sendBytes(ZONE_BLANKS.substr(0, static_cast<std::size_t>(n)));
      } else if (k != 0) {
        device_.endLine();
      }
      break;
    }
  }
}

ItemText integerItemText(std::int16_t value) {
  const int wide = value;
  char digits[8];
  const char* end =
      std::to_chars(std::begin(digits), std::end(digits), wide < 0 ? -wide : wide).ptr;
  ItemText text;
  text.append(wide < 0 ? '-' : ' ');
  text.append({digits, static_cast<std::size_t>(end - digits)});
  text.append(' ');
  return text;
}

ItemText amountItemText(float value) {
  if (!std::isfinite(value)) return ItemText(nonFiniteText(value));
  const bool negative = value < 0;  // a negative zero is not negative
  const float magnitude = std::fabs(value);

  // The digits before the point (none below 1) and the two decimals.
  std::string_view whole;
  std::array<char, 2> decimals{};
  char ordinaryWhole[20];  // the whole cents of a 64-bit count
  std::string rareDigits;  // the digits of an amount outside the ordinary range
  if (std::uint64_t cents = 0; ordinaryAmountCents(magnitude, cents)) {
    if (cents < (negative ? SIGNED_FIELD_CENTS : FIELD_CENTS)) return fieldText(cents, negative);
    if (cents >= 100) {
      const char* end =
          std::to_chars(std::begin(ordinaryWhole), std::end(ordinaryWhole), cents / 100).ptr;
      whole = {ordinaryWhole, static_cast<std::size_t>(end - ordinaryWhole)};
    }
    decimals = {static_cast<char>('0' + cents / 10 % 10), static_cast<char>('0' + cents % 10)};
  } else {
    rareDigits = roundHalfUp(roundSignificant(exactDecimal(magnitude), 16), -2).digits;
    if (rareDigits.size() < 3) rareDigits.insert(0, 3 - rareDigits.size(), '0');
    whole = std::string_view(rareDigits).substr(0, rareDigits.size() - 2);
    decimals = {rareDigits[rareDigits.size() - 2], rareDigits.back()};
    if (whole == "0") whole = {};
  }
  const std::string_view cents(decimals.data(), decimals.size());
  const std::size_t n = whole.size();

  ItemText text;
  const std::size_t used = n + 1 + (negative ? 1 : 0);
  constexpr std::size_t FIELD = 7;  // positions before the point under AMOUNT_TEMPLATE
  if (used <= FIELD) {
    text.appendRepeated(FIELD - used - (n == 0 ? 1 : 0), ' ');
    if (negative) text.append('-');
    text.append('$');
    text.append(n == 0 ? std::string_view("0") : whole);
    text.append('.');
    text.append(cents);
    return text;
  }
  if (used - FIELD <= 4) {
    text.append('%');
    if (negative) text.append('-');
    text.append('$');
    text.append(whole);
    text.append('.');
    text.append(cents);
    return text;
  }

  // Exponent form: seven significant digits as ddddd.dd E+xx.
  const Decimal seven = roundSignificant(roundSignificant(exactDecimal(magnitude), 16), 7);
  const std::string_view digits = seven.digits;
  char exponent[4];
  const char* exponentEnd =
      std::to_chars(std::begin(exponent), std::end(exponent), integerDigits(seven) - 5).ptr;
  text.append('%');
  text.append(negative ? '-' : ' ');
  text.append('$');
  text.append(digits.substr(0, 5));
  text.append('.');
  text.append(digits.substr(5, 2));
  text.append("E+");
  if (exponentEnd - exponent < 2) text.append('0');
  text.append({exponent, static_cast<std::size_t>(exponentEnd - exponent)});
  return text;
}

std::string integerText(std::int16_t value) {
  return std::string(integerItemText(value).view());
}

std::string amountText(float value) {
  return std::string(amountItemText(value).view());
}

}  // namespace booklist
