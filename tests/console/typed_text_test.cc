// takeTextItem and the year test: the rules for a typed answer, as tables of lines.
#include "console/typed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "listing/page_plan.h"
#include "numbers/numeric_value.h"

namespace booklist {
namespace {

TEST(TakeTextItem, AcceptedAndRefusedLines) {
  const struct {
    std::string line;
    std::optional<std::string> text;  // nullopt: refused
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n ", ""},
      {"1987", "1987"},
      {"  1987  ", "1987"},
      {"\t1987\t", "1987\t"},  // only 0x20 is removed at the end
      {"1,987", std::nullopt},
      {"\"1,987\"", "1,987"},
      {"1987,", std::nullopt},
      {"1987,  X", std::nullopt},
      {"1987  X", "1987  X"},
      {",", std::nullopt},
      {"\"", ""},
      {"\"\"", ""},
      {"\"1987\"", "1987"},
      {"  \"19 87\"  \t\n", "19 87"},
      {"\"1987", "1987"},  // no closing quote: to the end of the line
      {"\"1987 ", "1987 "},
      {"\"1987\"X", std::nullopt},
      {"\"1987\",", std::nullopt},
      {"\"1987\" ,", std::nullopt},
      {"\"1987\"\r", std::nullopt},
      {"1987XYZ", "1987XYZ"},
      {"19\"87", "19\"87"},  // a quote inside an unquoted text is a character
      {"a\"b,c\"", std::nullopt},
      {std::string("19\0"
                   "87",
                   5),
       std::string("19\0"
                   "87",
                   5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(takeTextItem(c.line), c.text) << "line [" << c.line << "]";
  }
}

// The year test at 1987, decided in the last digits.
TEST(NumericValue, YearBoundary) {
  const struct {
    std::string text;
    bool goesOn;
  } cases[] = {
      {"1986", false},
      {"1986.999999999999", false},
      {"1986.9999999999998", false},
      {"1986.9999999999999", true},  // within half a double step of 1987
      {"1986.99999999999999999", true},
      {"1986.99999999999999999999999", true},
      {"198699999999999999999E-17", true},
      {"1987", true},
      {"1987.0000000000001", true},
      {"198.7E1", true},
      {"19870E-1", true},
      {"0.1987E4", true},
      {"1.9869999999999999E3", true},
      {"1.986999999999999E3", false},
      {"&H7C2", false},
      {"&H7C3", true},
      {"&HFFFF", false},
      {"99", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numericValue(c.text) >= FIRST_YEAR, c.goesOn) << "text [" << c.text << "]";
  }
}

}  // namespace
}  // namespace booklist
