// Reading a record's fields into a booking: the month, the texts and the amount.
#include "export/booking.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numbers/decimal.h"
#include "text/ascii_case.h"
#include "text/cp437.h"
#include "text/digits.h"

namespace booklist {

namespace {

// Converts a check record into a booking, and reads a year from a file name. bookingOf refuses an
// amount that is not finite, then takes the date through monthAndDay and the texts through
// fieldText. A month text that cannot be read does not refuse the record: the date falls back to 1
// January with monthKnown false.
constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
    "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr std::size_t SHORT_NAME = 3;  // JAN, FEB, ...
constexpr std::string_view YEAR_FILE_SUFFIX = "CKBK.DAT";

bool isPadding(char c) {
  return c == ' ' || c == '\0';
}

// Strips both ends; a text of nothing but padding becomes empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isPadding(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isPadding(text.back()))
    text.remove_suffix(1);
  return text;
}

// The value of one or two digits.
std::optional<int> smallNumber(std::string_view text) {
  if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), isDigit)) {
    return std::nullopt;
  }
  // "09" gives 0 * 10 + 9 = 9.
  return text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
}

std::optional<int> monthNumber(std::string_view text) {
  if (const std::optional<int> n = smallNumber(text)) {
    if (*n >= 1 && *n <= 12) return n;
    // A number outside 1 to 12, such as "13", is refused here without being tried as a name.
    return std::nullopt;
  }
  for (std::size_t i = 0; i < MONTH_NAMES.size(); ++i) {
    // Only the full name or exactly its first three letters match: "SEP" gives 9, while "SEPT"
    // gives nothing.
    if (equalsIgnoringCase(text, MONTH_NAMES[i]) ||
        equalsIgnoringCase(text, MONTH_NAMES[i].substr(0, SHORT_NAME))) {
      return static_cast<int>(i) + 1;
    }
  }
  return std::nullopt;
}

int daysIn(int month, int year) {
  constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must already be 1 to 12, since it indexes the table. February has 29 days in 2000 but 28
  // in 1900.
  return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<MonthDay> monthAndDay(std::string_view text, int year) {
  text = trimmed(text);
  std::string_view dayText;
  // The ends are already trimmed, so a blank found here has more text after it: "JAN 09" splits
  // into "JAN" and "09".
  if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
    dayText = trimmed(text.substr(blank));
    text = text.substr(0, blank);
  }
  const std::optional<int> month = monthNumber(text);
  if (!month) return std::nullopt;
  if (dayText.empty()) return MonthDay{*month, 1};
  const std::optional<int> day = smallNumber(dayText);
  if (!day || *day < 1 || *day > daysIn(*month, year)) return std::nullopt;
  return MonthDay{*month, *day};
}

// Leading blanks stay; bookingOf trims the month field itself before passing it in.
std::string fieldText(std::string_view field) {
  while (!field.empty() && isPadding(field.back()))
    field.remove_suffix(1);
  std::string text;
  text.reserve(field.size());
  for (const char c : field)
    text += glyphUtf8(static_cast<unsigned char>(c));
  return text;
}

std::optional<int> yearOfFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");  // also A:NAME, A:\DIR\NAME
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::size_t YEAR_DIGITS = 4;
  // The length is tested first, so taking the suffix at position 4 cannot run past a short name.
  if (name.size() != YEAR_DIGITS + YEAR_FILE_SUFFIX.size() ||
      !equalsIgnoringCase(name.substr(YEAR_DIGITS), YEAR_FILE_SUFFIX)) {
    return std::nullopt;
  }
  int year = 0;
  for (const char c : name.substr(0, YEAR_DIGITS)) {
    if (!isDigit(c)) return std::nullopt;
    year = year * 10 + (c - '0');
  }
  if (year == 0) return std::nullopt;
  return year;
}

BookingResult bookingOf(const CheckRecord& record, int year) {
  const float amount = record.amountValue();
  // Both tests come before centsDigits, which therefore gets only finite amounts.
  if (std::isnan(amount)) return {std::nullopt, Unbookable::NOT_A_NUMBER};
  if (std::isinf(amount)) return {std::nullopt, Unbookable::INFINITE};
  Booking b;
  b.checkNumber = record.checkNumber();
  b.year = year;
  b.monthText = fieldText(trimmed(record.month()));
  const std::optional<MonthDay> date = monthAndDay(record.month(), year);
  b.monthKnown = date.has_value();
  b.month = date ? date->month : 1;
  b.day = date ? date->day : 1;
  b.payee = fieldText(record.record());
  b.memo = fieldText(record.comment());
  b.cents = centsDigits(std::fabs(amount));
  // The sign depends on the rounded digits as well: a negative amount whose digits are all zeros
  // is booked as plain zero.
  b.negative = amount < 0 && b.cents.find_first_not_of('0') != std::string::npos;
  b.cleared = record.cancelledCode() == 1;
  // With a booking present the reason carries no meaning; callers test the booking first.
  return {std::move(b), Unbookable::NOT_A_NUMBER};
}

}  // namespace booklist
