// The year test: which typed years let the run go on to the drive question.
#include <gtest/gtest.h>

#include <string>

#include "listing/listing_run.h"

namespace booklist {
namespace {

// The year test at 1987, decided in the last digits.
TEST(YearGoesOn, BoundaryAtFirstYear) {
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
    EXPECT_EQ(yearGoesOn(c.text), c.goesOn) << "text [" << c.text << "]";
  }
}

}  // namespace
}  // namespace booklist
