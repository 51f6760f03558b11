// The free-format integer text and the amount text under AMOUNT_TEMPLATE: the field, the
// "%" overflow and the exponent form.
#include "numbers/amount_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "numbers/decimal.h"

namespace booklist {

namespace {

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

constexpr std::size_t FIELD = 7;  // positions before the point under AMOUNT_TEMPLATE

// Seven significant digits as "%$ddddd.ddE+xx", "%-$..." when negative.
ItemText exponentText(float magnitude, bool negative) {
  const Decimal seven = roundSignificant(roundSignificant(exactDecimal(magnitude), 16), 7);
  const std::string_view digits = seven.digits;
  char exponent[4];
  const char* exponentEnd =
      std::to_chars(std::begin(exponent), std::end(exponent), integerDigits(seven) - 5).ptr;
  ItemText text;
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

// An amount of a dollar or more that does not fit the field: the "%" form while it runs at
// most four positions past the field, else the exponent form.
ItemText overflowText(float magnitude, bool negative) {
  const std::string digits = centsDigits(magnitude);
  const std::string_view whole = std::string_view(digits).substr(0, digits.size() - 2);
  const std::size_t used = whole.size() + 1 + (negative ? 1 : 0);
  if (used - FIELD > 4) return exponentText(magnitude, negative);
  ItemText text;
  text.append('%');
  if (negative) text.append('-');
  text.append('$');
  text.append(whole);
  text.append('.');
  text.append(std::string_view(digits).substr(whole.size()));
  return text;
}

}  // namespace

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
  // Outside the ordinary range an amount is either below 2^-21, no cent, or 2^24 and more,
  // past the field.
  std::uint64_t cents = 0;
  const bool ordinary = ordinaryAmountCents(magnitude, cents);
  if (ordinary ? cents < (negative ? SIGNED_FIELD_CENTS : FIELD_CENTS) : magnitude < 1) {
    return fieldText(cents, negative);
  }
  return overflowText(magnitude, negative);
}

std::string integerText(std::int16_t value) {
  return std::string(integerItemText(value).view());
}

std::string amountText(float value) {
  return std::string(amountItemText(value).view());
}

}  // namespace booklist
