// numericValue: the decimal and based readings, their exact rounding and their errors.
#include "numbers/numeric_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "errors/run_error.h"
#include "support/raised_error.h"

namespace booklist {
namespace {

// The value, or the error number it raises.
struct Reading {
  double value = 0.0;
  std::optional<ErrorNumber> error;
};

Reading readNumber(const std::string& text) {
  try {
    return {numericValue(text), std::nullopt};
  } catch (const RunEnd& e) {
    return {0.0, e.number};
  }
}

TEST(NumericValue, ValuesOfTexts) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      // Decimal.
      {"", 0},
      {"ABC", 0},
      {".", 0},
      {"-", 0},
      {"E5", 0},
      {"1987", 1987},
      {"  1987", 1987},
      {"1987XYZ", 1987},
      {"1 987", 1987},
      {"- 1987", -1987},
      {"+1987", 1987},
      {"1\t9\r8\n7", 1987},
      {"99", 99},
      {"0", 0},
      {"0001987", 1987},
      {"1987.", 1987},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"198.7E1", 1987},
      {"198.7e+1", 1987},
      {"19870E-1", 1987},
      {"19870d-1", 1987},
      {"1987D", 1987},
      {"1987E+", 1987},
      {"1987 E 0", 1987},
      {"1E5E3", 1e5},
      {"1987#", 1987},
      {"1987!", 1987},
      {"1987 %", 1987},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"000000000000002147483647&", 2147483647},
      {"0.1", 0.1},
      // The power 10^-6 is rounded to 64 bits before the product: one step below the
      // double nearest to the text.
      {"900.649203", 900.64920299999994},
      {"233.609039310", 233.60903931000001},
      {"123456789012345678", 123456789012345678.0},
      // Digits past the 18th: before the point they only raise the power of ten.
      {"1234567890123456789", 1234567890123456780.0},
      {"12345678901234567891234", 12345678901234567800000.0},
      {"1.7976931348623155E308", 1.7976931348623155e308},  // the largest value that reads
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328E-324", std::numeric_limits<double>::denorm_min()},  // above half
      {"2.4703282292062327E-324", 0},  // below half of the smallest subnormal
      {"1E-400", 0},
      {"0E99999999999", 0},
      {"2.2250738585072014E-308", DBL_MIN},
      // Based.
      {"&H7C3", 1987},
      {"&h7c3", 1987},
      {"&", 0},
      {"&H", 0},
      {"&O", 0},
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H-1", -1},
      {"&H-FFFF", -65535},
      {"&O3703", 1987},
      {"&3703", 1987},
      {"&-3703", -1987},
      {"&38", 3},
      {"&H7C3G", 1987},
      {"& H7C3", 0},  // no blank is ignored inside a based number
      {"  &H7C3", 1987},
      {"&HFFFF%", -1},
      {"&H7C3 %", 1987},
      // Digits past 32 bits wrap modulo 2^32.
      {"&H1000007C3", 1987},
      {"&H123456789", 0x23456789},
      {"&O77777777777", -1},
  };
  for (const auto& c : cases) {
    const Reading r = readNumber(c.text);
    EXPECT_EQ(r.error, std::nullopt) << "text [" << c.text << "]";
    EXPECT_EQ(r.value, c.value) << "text [" << c.text << "]";
  }
}

TEST(NumericValue, SignOfZeroAndExactBits) {
  EXPECT_TRUE(std::signbit(numericValue("-0")));
  EXPECT_FALSE(std::signbit(numericValue("-")));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(numericValue("0.3")), 0x3FD3333333333333u);
}

TEST(NumericValue, Errors) {
  const struct {
    std::string text;
    std::optional<ErrorNumber> error;
  } cases[] = {
      {"1E400", OVERFLOW_ERROR},
      {"1E99999999999999999999", OVERFLOW_ERROR},
      {"-1E309", OVERFLOW_ERROR},
      {"1.7976931348623157E308", OVERFLOW_ERROR},  // rounds to DBL_MAX: not below it
      {"1.7976931348623158E308", OVERFLOW_ERROR},
      {"1.797693134862315708E308", OVERFLOW_ERROR},
      {std::string(400, '9'), OVERFLOW_ERROR},
      {"1E400%", OVERFLOW_ERROR},
      {"40000%", TYPE_MISMATCH},
      {"32768%", TYPE_MISMATCH},
      {"-32769%", TYPE_MISMATCH},
      {"1.5%", TYPE_MISMATCH},
      {"1E2%", TYPE_MISMATCH},
      {"%", TYPE_MISMATCH},
      {"-%", TYPE_MISMATCH},
      {"1.5&", TYPE_MISMATCH},
      {"1987.&", TYPE_MISMATCH},
      {"1D0&", TYPE_MISMATCH},
      {"&", std::nullopt},
      {"&&", TYPE_MISMATCH},
      {"&H&", TYPE_MISMATCH},
      {"2147483648&", TYPE_MISMATCH},
      {"-2147483649&", TYPE_MISMATCH},
      {"&H10000%", TYPE_MISMATCH},
      {"&HFFFF&%", std::nullopt},
      {"&H7FFFFFFF&", std::nullopt},
      {"&H80000000&", TYPE_MISMATCH},
      {"&H-80000000&", std::nullopt},
      {"&HFFFFFFFF&", TYPE_MISMATCH},
      {"&H100000000&", TYPE_MISMATCH},
      {"\r&", TYPE_MISMATCH},  // CR is no leading blank: a decimal text with no digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readNumber(c.text).error, c.error) << "text [" << c.text << "]";
  }
}

}  // namespace
}  // namespace booklist
