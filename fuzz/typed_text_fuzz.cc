// Fuzzes takeTextItem and numericValue on any bytes. Decimal texts are also read by a
// slow, separate reading of the same rule, and value and error must agree.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/typed_text.h"
#include "errors/run_error.h"
#include "numbers/numeric_value.h"
#include "text/digits.h"

namespace {

using booklist::isDigit;

// The value is 0.0 whenever error is nonzero, in both readings, so the two can be compared field
// by field.
struct Outcome {
  double value = 0.0;
  int error = 0;
};

bool ignoredInNumber(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal number's parts as written, blanks dropped.
struct DecimalText {
  bool negative = false;
  std::string digits;  // the mantissa's, without the point
  // Counts the digits before the point: 2 for "12.5", whose digits are "125". Empty when no point
  // was written.
  std::optional<std::size_t> pointIndex;
  bool letter = false;  // an exponent letter came
  long exponent = 0;
  char typeCharacter = '\0';
};

// Reads sign, mantissa, exponent and one type character in that order, and ignores what follows. "
// -1 2.5E+03%" gives negative, digits "125", pointIndex 2, exponent 3 and '%'.
DecimalText scanDecimal(std::string_view text) {
  DecimalText d;
  std::string s;
  for (const char c : text) {
    if (!ignoredInNumber(c)) s += c;
  }
  std::size_t i = 0;
  // Reading past the end gives '\0', so the steps below need no length checks.
  const auto at = [&](std::size_t j) { return j < s.size() ? s[j] : '\0'; };
  if (at(i) == '+' || at(i) == '-') d.negative = s[i++] == '-';
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      d.digits += s[i];
    } else if (s[i] == '.' && !d.pointIndex) {
      d.pointIndex = d.digits.size();
    } else {
      break;
    }
  }
  if (const char c = at(i); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    d.letter = true;
    ++i;
    bool negativeExponent = false;
    if (at(i) == '+' || at(i) == '-') negativeExponent = s[i++] == '-';
    std::string exponentDigits;
    for (; isDigit(at(i)); ++i)
      exponentDigits += s[i];
    // Leading zeros are dropped before the length is judged, so "0000000012" is still 12. More
    // than 7 significant digits become 10000000, which keeps std::stol within range.
    const std::size_t nonzero = exponentDigits.find_first_not_of('0');
    if (nonzero != std::string::npos) {
      const std::string significantPart = exponentDigits.substr(nonzero);
      d.exponent = significantPart.size() > 7 ? 10000000 : std::stol(significantPart);
    }
    if (negativeExponent) d.exponent = -d.exponent;
  }
  d.typeCharacter = at(i);
  return d;
}

// The decimal rule read the simple way: the parts as written, then strtold forms the
// power of ten in extended precision and the floating-point unit multiplies and rounds.
Outcome slowDecimal(std::string_view text) {
  const auto [negative, digits, pointIndex, letter, exponent, typeCharacter] = scanDecimal(text);
  Outcome out;
  const std::size_t first = digits.find_first_not_of('0');
  if (!digits.empty() && first != std::string::npos) {
    // Exactly 18 significant digits are kept, padded with zeros or cut without rounding, so
    // std::stoull cannot overflow.
    std::string n = digits.substr(first, 18);
    n.resize(18, '0');
    const long intDigits = static_cast<long>(pointIndex ? *pointIndex : digits.size());
    // Scales the 18-digit integer back. For "0012.5", digits is "00125", first is 2 and n is
    // 125000000000000000; k = 4 - 2 - 18 + 0 = -16, which gives 12.5.
    const long k = intDigits - static_cast<long>(first) - 18 + exponent;
    // n is at least 1e17, so this is far beyond a double. The return comes before the type
    // character is looked at: "1E999%" is an overflow, not a type mismatch.
    if (k > 400) return {0.0, booklist::numberValue(booklist::OVERFLOW_ERROR)};
    long double magnitude = 0.0L;
    // Below this the product is far under the smallest double, and magnitude stays zero.
    if (k >= -6000) {
      const long double power = std::strtold(("1e" + std::to_string(k)).c_str(), nullptr);
      magnitude = static_cast<long double>(std::stoull(n)) * power;
    }
    out.value = static_cast<double>(magnitude);
    // Refuses DBL_MAX itself as well as infinity.
    if (!(out.value < DBL_MAX)) return {0.0, booklist::numberValue(booklist::OVERFLOW_ERROR)};
  }
  // Applied to zero too, so "-0" gives negative zero, while a lone "-" stays positive zero.
  if (!digits.empty() && negative) out.value = -out.value;

  const bool integral = !digits.empty() && !pointIndex && !letter;
  if (typeCharacter == '%' && !(integral && out.value >= -32768 && out.value <= 32767)) {
    out.error = booklist::numberValue(booklist::TYPE_MISMATCH);
  }
  if (typeCharacter == '&') {
    const std::string written = first == std::string::npos ? "0" : digits.substr(first);
    // More than 10 digits could overflow std::stoll; 1LL << 40 stands in, outside the 32-bit range
    // with either sign.
    long long v = written.size() > 10 ? (1LL << 40) : std::stoll(written);
    if (negative) v = -v;
    if (!integral || v < -2147483648LL || v > 2147483647LL)
      out.error = booklist::numberValue(booklist::TYPE_MISMATCH);
  }
  if (out.error != 0) out.value = 0.0;
  return out;
}

Outcome fastReading(std::string_view text) {
  try {
    return {booklist::numericValue(text), 0};
  } catch (const booklist::RunEnd& e) {
    return {0.0, booklist::numberValue(e.number)};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> item = booklist::takeTextItem(text)) {
    if (item->size() > text.size() || text.find(*item) == std::string_view::npos) std::abort();
  }

  const Outcome fast = fastReading(text);
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  if (start < text.size() && text[start] == '&') return 0;  // based: no second reading
  const Outcome slow = slowDecimal(text.substr(start));
  if (fast.error != slow.error) std::abort();
  // Compares bits, so a differing last bit or a zero of the other sign also counts as
  // disagreement.
  if (fast.error == 0 && std::memcmp(&fast.value, &slow.value, sizeof(double)) != 0) std::abort();
  return 0;
}
