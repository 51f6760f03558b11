// What one year-file record becomes in a money tool: a dated booking with its check number,
// payee, memo and amount in cents, read from the record's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yearfile/check_record.h"

namespace booklist {

struct Booking {
  std::int16_t checkNumber = 0;
  int year = 0;
  int month = 1;           // 1 to 12
  int day = 1;             // the day the month text gives, else 1
  bool monthKnown = true;  // false: the month text is no month, and the booking is on 1 January
  std::string monthText;   // the month field, trimmed, as UTF-8
  std::string payee;       // the record text as UTF-8
  std::string memo;        // the comment as UTF-8
  // The amount as the listing rounds it: what the check paid, so the bank account goes down
  // by it. `cents` has at least three digits, the last two the cents; a zero is never
  // negative.
  bool negative = false;
  std::string cents;
  bool cleared = false;  // cancelled code 1: the bank has cleared it
  // Where the record lies: its number in its file (from 1), and which file of its year the
  // file is (1 for the first file of that year on the command line, 2 for the next, ...).
  std::int64_t recordNumber = 1;
  int fileOfYear = 1;

  // Check number 0 is how a deposit is entered: it has no check number of its own.
  bool isDeposit() const { return checkNumber == 0; }
};

// Why a record cannot be booked.
enum class Unbookable { NOT_A_NUMBER, INFINITE };

// The booking of `record` in `year`, or why there is none (a NaN or infinite amount).
struct BookingResult {
  std::optional<Booking> booking;
  Unbookable reason = Unbookable::NOT_A_NUMBER;
};
BookingResult bookingOf(const CheckRecord& record, int year);

struct MonthDay {
  int month;  // 1 to 12
  int day;    // 1 to the month's last day in the year
  bool operator==(const MonthDay&) const = default;
};

// The month a month text names: JAN ... DEC, the English names, or 1 ... 12 (01 ... 09 too),
// in any letter case and with blanks and NUL bytes around it, on its first day; or such a
// month, blanks, and a day of it in `year` ("JAN 09", "feb 29" in a leap year).
std::optional<MonthDay> monthAndDay(std::string_view text, int year);

// A text field as UTF-8 from code page 437, its trailing blanks and NUL bytes removed.
std::string fieldText(std::string_view field);

// The year of a year file's name, YYYYCKBK.DAT in any letter case after the last "/".
std::optional<int> yearOfFileName(std::string_view path);

}  // namespace booklist
