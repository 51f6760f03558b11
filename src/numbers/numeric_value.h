// The numeric value of a text, as the year test reads a typed answer.
#pragma once

#include <string_view>

namespace booklist {

// The blanks before a typed item or number: space, tab and LF.
inline bool isLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The value of the number at the start of `text`; 0 when there is none. Raises
// OVERFLOW_ERROR when the magnitude is not below the largest finite double, and
// TYPE_MISMATCH when a type character % or & does not fit the number.
//
// Decimal numbers: the first 18 significant digits, padded with zeros to 18, form the
// integer N; the place of the point and the exponent give k. The result is
// round53(round64(N * round64(10^k))), where round64 rounds to the nearest value with a
// 64-bit significand and round53 to the nearest double (subnormals included), both with
// ties to even. All of it is integer arithmetic, so the value does not depend on the
// compiler, its flags or the floating-point unit.
//
// Based numbers (&H, &O, &): digits beyond 32 bits wrap, keeping the value modulo 2^32.
double numericValue(std::string_view text);

}  // namespace booklist
