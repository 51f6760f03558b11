// The item rules of a print channel (fit rule, zone rule, line end) and the texts of
// integers and of amounts under AMOUNT_TEMPLATE.
#include "printout/print_channel.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace booklist {

namespace {

// A non-negative decimal number: digits x 10^exponent. Empty digits mean zero; digits
// never start with '0'.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact decimal value of a finite binary32 magnitude. A float has at most 105
// significant decimal digits, so 120 digits after the first leave nothing out.
Decimal exactDecimal(float magnitude) {
  constexpr int PRECISION = 120;
  char text[PRECISION + 16];
  auto result = std::to_chars(text, text + sizeof text, static_cast<double>(magnitude),
                              std::chars_format::scientific, PRECISION);
  std::string_view all(text, static_cast<std::size_t>(result.ptr - text));  // d.ddd...e+XX
  const std::size_t e = all.find('e');
  Decimal d;
  d.digits = std::string(all.substr(0, 1)) + std::string(all.substr(2, e - 2));
  int power = 0;
  std::from_chars(all.data() + e + (all[e + 1] == '+' ? 2 : 1), all.data() + all.size(), power);
  d.exponent = power - PRECISION;
  const std::size_t first = d.digits.find_first_not_of('0');
  d.digits = first == std::string::npos ? std::string() : d.digits.substr(first);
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
  const Decimal magnitude = roundSignificant(exactDecimal(std::fabs(value)), 16);

  // Cents: the digits with the point two places from the right, at least "0.00".
  std::string cents = roundHalfUp(magnitude, -2).digits;
  if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
  std::string whole = cents.substr(0, cents.size() - 2);
  const std::string decimals = cents.substr(cents.size() - 2);
  if (whole == "0") whole.clear();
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
  const Decimal seven = roundSignificant(magnitude, 7);
  const int x = integerDigits(seven) - 5;
  std::string exponent = std::to_string(x);
  if (exponent.size() < 2) exponent.insert(0, "0");
  return "%" + (negative ? sign : " ") + "$" + seven.digits.substr(0, 5) + "." +
         seven.digits.substr(5, 2) + "E+" + exponent;
}

}  // namespace booklist
