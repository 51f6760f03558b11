// The four forms an export takes: csv for spreadsheets, qif for personal-finance programs,
// a journal that ledger and hledger read, and beancount.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/booking.h"

namespace booklist {

enum class Format { CSV, QIF, JOURNAL, BEANCOUNT };

std::optional<Format> formatNamed(std::string_view name);

inline constexpr std::string_view DEFAULT_ACCOUNT = "Assets:Checking";
inline constexpr std::string_view OTHER_ACCOUNT = "Expenses:Unknown";

// Whether `account` can stand as the bank account in `format`; nullopt when it can, else
// why not. csv and qif name no account.
std::optional<std::string> accountProblem(Format format, std::string_view account);

struct ExportForm {
  Format format = Format::CSV;
  std::string account{DEFAULT_ACCOUNT};
  int firstYear = 0;  // the earliest year of the export: beancount opens its accounts then
};

// What comes before the first booking: the csv header, the qif type, the beancount opens.
void appendOpening(const ExportForm& form, std::string& out);
void appendBooking(const ExportForm& form, const Booking& booking, std::string& out);

}  // namespace booklist
