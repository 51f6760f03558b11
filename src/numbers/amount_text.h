// The texts of number items: the free format of a 16-bit integer and an amount under the
// amount template, as the printer and the screen show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/fixed_text.h"

namespace booklist {

inline constexpr std::string_view AMOUNT_TEMPLATE = "$$#####.##";

// The text of a number item. The longest, an amount's, has 15 characters.
using ItemText = FixedText<16>;

// The free-format text of an integer: " 42 ", "-7 ".
ItemText integerItemText(std::int16_t value);
// The text of an amount under AMOUNT_TEMPLATE: "   $123.45", "%$1000000.00", ...
ItemText amountItemText(float value);

// The same texts as strings.
std::string integerText(std::int16_t value);
std::string amountText(float value);

}  // namespace booklist
