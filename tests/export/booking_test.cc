// The rules that read a record into a booking: month texts, the year in a file name, the
// texts from code page 437 and the amount as the listing rounds it.
#include "export/booking.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "checkbook_generator.h"

namespace booklist {
namespace {

// A month is a number from 1 to 12, a three-letter name or a full name, in either case and with
// blanks around it; a lone month means its first day. A day must exist in that year, so FEB 29
// passes in 1988 and 2000 but not in 1987 or 1900.
TEST(ExportBooking, MonthTexts) {
  const std::optional<MonthDay> none;
  const struct {
    std::string text;
    int year;
    std::optional<MonthDay> date;
  } cases[] = {
      {"JAN   ", 1987, MonthDay{1, 1}},
      {"jan", 1987, MonthDay{1, 1}},
      {" Dec  ", 1987, MonthDay{12, 1}},
      {"SEPTEMBER", 1987, MonthDay{9, 1}},
      {"may", 1987, MonthDay{5, 1}},
      {"1", 1987, MonthDay{1, 1}},
      {"12", 1987, MonthDay{12, 1}},
      {"09", 1987, MonthDay{9, 1}},
      {std::string("FEB\0\0\0", 6), 1987, MonthDay{2, 1}},
      {"JAN 09", 1987, MonthDay{1, 9}},
      {"dec 31", 1987, MonthDay{12, 31}},
      {"FEB  29", 1988, MonthDay{2, 29}},
      {"2 28", 1987, MonthDay{2, 28}},
      {"FEB 29", 1987, none},
      {"FEB 29", 1900, none},
      {"FEB 29", 2000, MonthDay{2, 29}},
      {"APR 31", 1987, none},
      {"JAN 0", 1987, none},
      {"JAN 123", 1987, none},
      {"JAN X", 1987, none},
      {"0", 1987, none},
      {"13", 1987, none},
      {"JA", 1987, none},
      {"JANU", 1987, none},
      {"", 1987, none},
      {"\x8e"
       "AR",
       1987, none},
  };
  // The brackets make leading and trailing blanks visible in a failure.
  for (const auto& c : cases)
    EXPECT_EQ(monthAndDay(c.text, c.year), c.date) << "[" << c.text << "] " << c.year;
}

// Only the last part of the path counts: "dir.1987CKBK.DAT/2001CkBk.Dat" gives 2001. The whole
// name must match, in either case, and year 0000 is refused.
TEST(ExportBooking, YearOfFileName) {
  const struct {
    std::string name;
    std::optional<int> year;
  } cases[] = {
      {"1987CKBK.DAT", 1987},
      {"/old/disk/1990ckbk.dat", 1990},
      {"dir.1987CKBK.DAT/2001CkBk.Dat", 2001},
      {"1987CKBK.DAT.bak", std::nullopt},
      {"x1987CKBK.DAT", std::nullopt},
      {"87CKBK.DAT", std::nullopt},
      {"0000CKBK.DAT", std::nullopt},
      {"1987CKBK.DAT/", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(yearOfFileName(c.name), c.year) << c.name;
}

TEST(ExportBooking, FieldsOfARecord) {
  tools::CheckEntry entry;
  entry.checkNumber = -12;
  entry.month = "smarch";
  // The explicit length 7 keeps the closing NUL in the field; the payee expected below no longer
  // has it.
  entry.record = std::string("CAF\x82 \x01\0", 7);
  entry.comment = "  two  blanks";
  entry.amount = -0.001f;  // the listing prints -$0.00: a zero, not negative
  entry.cancelledCode = 2;
  const BookingResult result = bookingOf(tools::asCheckRecord(tools::encodeRecord(entry)), 1987);
  // Stops the test here if there is no booking, since the next line dereferences it.
  ASSERT_TRUE(result.booking);
  const Booking& b = *result.booking;
  EXPECT_EQ(b.checkNumber, -12);
  EXPECT_FALSE(b.monthKnown);
  // An unknown month is booked in January, with monthKnown false and the text kept as it was.
  EXPECT_EQ(b.month, 1);
  EXPECT_EQ(b.monthText, "smarch");
  EXPECT_EQ(b.payee, "CAFé ☺");
  EXPECT_EQ(b.memo, "  two  blanks");
  // Cents are a string of digits with at least three places, so zero is "000" and a point fits
  // before the last two.
  EXPECT_EQ(b.cents, "000");
  EXPECT_FALSE(b.negative);
  // Code 2 is not cleared; in the fixture file only code 1 counts as cleared.
  EXPECT_FALSE(b.cleared);

  entry.amount = std::numeric_limits<float>::infinity();
  EXPECT_EQ(bookingOf(tools::asCheckRecord(tools::encodeRecord(entry)), 1987).reason,
            Unbookable::INFINITE);
  // NaN has a reason of its own, apart from the infinite amount above.
  entry.amount = std::numeric_limits<float>::quiet_NaN();
  const BookingResult nan = bookingOf(tools::asCheckRecord(tools::encodeRecord(entry)), 1987);
  EXPECT_FALSE(nan.booking);
  EXPECT_EQ(nan.reason, Unbookable::NOT_A_NUMBER);
}

}  // namespace
}  // namespace booklist
