// The exact decimal value of a single-precision number and its roundings: the digits the
// amount text and every export of an amount are made of.
#pragma once

#include <cstdint>
#include <string>

namespace booklist {

// A non-negative decimal number: digits x 10^exponent. Empty digits mean zero; digits
// never start with '0'.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact decimal value of a finite binary32 magnitude; nothing is rounded.
Decimal exactDecimal(float magnitude);

// Digits before the decimal point; 0 or less for a number below 1.
int integerDigits(const Decimal& d);

// Rounds half up so that the last kept digit stands for 10^place; the result's exponent
// is place.
Decimal roundHalfUp(Decimal d, int place);

// Rounds half up to `count` significant digits.
Decimal roundSignificant(const Decimal& d, int count);

// An amount's magnitude in whole cents: rounded half up to 16 significant digits, then half
// up to cents. Done on whole numbers for the magnitudes from 2^-21 up to below 2^24, which
// take in every amount that fits the template; false, with `cents` untouched, outside them.
bool ordinaryAmountCents(float magnitude, std::uint64_t& cents);

// The digits of a finite magnitude in cents, rounded as ordinaryAmountCents rounds, for any
// magnitude: at least three digits, the last two the cents ("4567" for 45.67, "050" for 0.5,
// "000" for zero).
std::string centsDigits(float magnitude);

}  // namespace booklist
