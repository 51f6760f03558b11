// The five forms an export takes: csv for spreadsheets, qif for personal-finance programs,
// a journal that ledger and hledger read, beancount, and an OFX bank statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/booking.h"

namespace booklist {

enum class Format { CSV, QIF, JOURNAL, BEANCOUNT, OFX };

std::optional<Format> formatNamed(std::string_view name);

inline constexpr std::string_view DEFAULT_ACCOUNT = "Assets:Checking";
inline constexpr std::string_view OTHER_ACCOUNT = "Expenses:Unknown";  // what a check paid for
inline constexpr std::string_view DEFAULT_INCOME = "Income:Unknown";   // where a deposit came from

// Whether `account` can stand as an account of `format`; nullopt when it can, else why
// not. In ofx it is the statement's account number; csv and qif name no account.
std::optional<std::string> accountProblem(Format format, std::string_view account);

struct ExportForm {
  Format format = Format::CSV;
  std::string account{DEFAULT_ACCOUNT};
  std::string income{DEFAULT_INCOME};
  int firstYear = 0;  // the earliest year of the export: beancount opens its accounts then
  int lastYear = 0;   // the latest: an ofx statement ends with it
};

// An exact sum of money in cents, however large the amounts.
class MoneySum {
 public:
  // Adds the booking's amount, or minus it when `negated`.
  void add(const Booking& booking, bool negated);
  // The sum with two decimals and a point, "-" before it when it is below zero.
  std::string text() const;

 private:
  // Magnitudes, least significant digit first.
  std::string up_;
  std::string down_;
};

// What comes before the first booking: the csv header, the qif type, the beancount opens,
// the ofx headers down to the list of transactions.
void appendOpening(const ExportForm& form, std::string& out);
void appendBooking(const ExportForm& form, const Booking& booking, std::string& out);
// What comes after the last booking: the ofx statement's end with `balance`, the sum of the
// account's changes (nothing in the other formats).
void appendClosing(const ExportForm& form, const MoneySum& balance, std::string& out);

}  // namespace booklist
