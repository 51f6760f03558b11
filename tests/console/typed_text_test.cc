// takeTextItem: the rules for a typed answer, as a table of lines.
#include "console/typed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace booklist
