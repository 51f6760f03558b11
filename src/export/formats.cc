// One booking in each export format, with the quoting each format's readers expect.
#include "export/formats.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace booklist {

namespace {

// Appends bookings as text in the chosen format, each format having its own escaping and its own
// sign for the amount. appendOpening is meant to run once before the first appendBooking; both
// only add to the end of the caller's string, and appendBooking hands each booking to one writer
// per format. Those writers share the helpers for numbers, dates and money. accountProblem belongs
// before all of this, because the writers put the account name into the output unescaped.
void appendNumber(std::string& out, int value, int width) {
  char digits[12];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  const auto count = static_cast<int>(end - digits);
  if (value >= 0 && count < width) out.append(static_cast<std::size_t>(width - count), '0');
  out.append(digits, static_cast<std::size_t>(count));
}

void appendIsoDate(std::string& out, const Booking& b) {
  appendNumber(out, b.year, 4);
  out += '-';
  appendNumber(out, b.month, 2);
  out += '-';
  appendNumber(out, b.day, 2);
}

// The amount with two decimals and a point; `negated` gives minus the amount.
void appendMoney(std::string& out, const Booking& b, bool negated) {
  const bool zero = b.cents.find_first_not_of('0') == std::string::npos;
  // The sign appears when exactly one of the two flags is set: a positive amount negated gives
  // "-", a negative amount negated gives none. Zero gets no sign either way.
  if (!zero && b.negative != negated) out += '-';
  // Cents "12345" become "123.45" and "005" becomes "0.05". The subtraction relies on at least
  // three digits: two would leave nothing before the point, fewer would wrap around.
  out.append(b.cents, 0, b.cents.size() - 2);
  out += '.';
  out.append(b.cents, b.cents.size() - 2, 2);
}

// RFC 4180: a field with a comma, a double quote or a line break is quoted, its quotes
// doubled. The texts of a record hold no line break (code page 437 has a glyph for each).
void appendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCsv(const Booking& b, std::string& out) {
  appendIsoDate(out, b);
  out += ',';
  appendNumber(out, b.checkNumber, 0);
  out += ',';
  appendCsvField(out, b.monthText);
  out += ',';
  appendCsvField(out, b.payee);
  out += ',';
  appendCsvField(out, b.memo);
  out += ',';
  // Not negated, unlike in the qif output: the csv column shows the amount as the record has it.
  appendMoney(out, b, false);
  out += b.cleared ? ",yes\r\n" : ",no\r\n";
}

void appendQif(const Booking& b, std::string& out) {
  out += 'D';
  appendNumber(out, b.month, 2);
  out += '/';
  appendNumber(out, b.day, 2);
  out += '/';
  appendNumber(out, b.year, 4);
  out += "\nT";
  // Negated because a positive amount is money paid out, which lowers the balance of the bank
  // account.
  appendMoney(out, b, true);
  out += "\nN";
  appendNumber(out, b.checkNumber, 0);
  out += "\nP";
  out += b.payee;
  out += "\nM";
  out += b.memo;
  if (!b.monthKnown) {  // a qif record has no field for it: the memo keeps the month text
    out += b.memo.empty() ? "(month " : " (month ";
    out += b.monthText;
    out += ')';
  }
  out += b.cleared ? "\nCX\n^\n" : "\n^\n";
}

// A payee or comment on a journal line: a ";" would start a comment, and a run of blanks
// (or a tab) ends a payee in ledger's reading, so each run of blanks becomes one blank and a
// ";" becomes ",". Leading and trailing blanks go.
void appendJournalText(std::string& out, std::string_view text) {
  bool blank = false;
  const std::size_t start = out.size();
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      // Blanks are only remembered here and written before the next other character. Leading ones
      // are dropped because nothing has been appended since start, trailing ones because no
      // character follows: " A   B; " becomes "A B,".
      blank = out.size() > start;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c == ';' ? ',' : c;
  }
}

void appendJournalPosting(std::string& out, std::string_view account, const Booking& b,
                          bool negated) {
  out += "    ";
  out += account;
  // Two blanks must stand between account and amount, since a single blank can be part of a
  // journal account name.
  out += "  $";
  appendMoney(out, b, negated);
  out += '\n';
}

void appendJournal(const ExportForm& form, const Booking& b, std::string& out) {
  appendIsoDate(out, b);
  out += b.cleared ? " * (" : " (";
  appendNumber(out, b.checkNumber, 0);
  out += ") ";
  appendJournalText(out, b.payee);
  // An empty payee leaves the blank after ")" at the end of the line; it is removed so that the
  // line ends with the check number.
  if (out.back() == ' ') out.pop_back();  // no payee
  if (b.memo.find_first_not_of(' ') != std::string::npos) {
    out += "  ; ";
    appendJournalText(out, b.memo);
  }
  out += '\n';
  if (!b.monthKnown) {
    out += "    ; month: ";
    appendJournalText(out, b.monthText);
    out += '\n';
  }
  // The two postings carry the same amount with opposite signs, so the entry sums to zero: a check
  // of 12.50 gives $-12.50 on the bank account and $12.50 on the other.
  appendJournalPosting(out, form.account, b, true);
  appendJournalPosting(out, OTHER_ACCOUNT, b, false);
  out += '\n';
}

// A beancount string: in double quotes, with '"' and '\' escaped.
void appendBeancountString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendBeancountPosting(std::string& out, std::string_view account, const Booking& b,
                            bool negated) {
  out += "  ";
  out += account;
  out += "  ";
  appendMoney(out, b, negated);
  out += " USD\n";
}

void appendBeancount(const ExportForm& form, const Booking& b, std::string& out) {
  appendIsoDate(out, b);
  // In beancount "*" marks a completed transaction and "!" one that still needs attention, here a
  // check not yet cleared.
  out += b.cleared ? " * " : " ! ";
  appendBeancountString(out, b.payee);
  out += ' ';
  appendBeancountString(out, b.memo);
  // The check number goes on an indented metadata line, which has to come before the postings to
  // belong to the whole transaction and not to one posting.
  out += "\n  check: ";
  appendNumber(out, b.checkNumber, 0);
  out += '\n';
  if (!b.monthKnown) {
    out += "  month: ";
    appendBeancountString(out, b.monthText);
    out += '\n';
  }
  appendBeancountPosting(out, form.account, b, true);
  appendBeancountPosting(out, OTHER_ACCOUNT, b, false);
  out += '\n';
}

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

bool isBeancountNameCharacter(char c) {
  return isUpper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::optional<std::string> beancountAccountProblem(std::string_view account) {
  constexpr std::array<std::string_view, 5> ROOTS = {
      "Assets:", "Liabilities:", "Equity:", "Income:", "Expenses:"};
  bool rooted = false;
  // The colon is part of each root, so "Assets" alone or "AssetsOther:Bank" does not pass.
  for (const std::string_view root : ROOTS)
    rooted = rooted || account.starts_with(root);
  if (!rooted)
    return "a beancount account starts with Assets:, Liabilities:, Equity:, Income: or Expenses:";
  std::size_t start = 0;
  // The "<=" allows one more round when the name ends in a colon: for "Assets:" start reaches 7,
  // the length, the part is empty and the name is refused. Without a final colon, start ends one
  // past the length and the loop stops.
  while (start <= account.size()) {
    const std::size_t end = std::min(account.find(':', start), account.size());
    const std::string_view part = account.substr(start, end - start);
    if (part.empty() || !(isUpper(part[0]) || (part[0] >= '0' && part[0] <= '9'))) {
      return "each part of a beancount account starts with a capital letter or a digit";
    }
    for (const char c : part) {
      if (!isBeancountNameCharacter(c))
        return "a beancount account holds only letters, digits, '-' and ':'";
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> journalAccountProblem(std::string_view account) {
  // Has to come first, because front() and back() below need at least one character.
  if (account.empty()) return "the account name is empty";
  if (account.front() == ' ' || account.back() == ' ')
    return "an account name does not start or end with a blank";
  if (account.find("  ") != std::string_view::npos)
    return "two blanks in a row end an account name";
  if (account.front() == '(' || account.front() == '[')
    return "an account name does not start with ( or [";
  for (const char c : account) {
    // Through unsigned char, the bytes of a UTF-8 letter are 0x80 or more and pass; as a signed
    // char they would be negative and be taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ';')
      return "an account name holds no ';', tab or control character";
  }
  return std::nullopt;
}

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  if (name == "csv") return Format::CSV;
  if (name == "qif") return Format::QIF;
  if (name == "journal") return Format::JOURNAL;
  if (name == "beancount") return Format::BEANCOUNT;
  return std::nullopt;
}

std::optional<std::string> accountProblem(Format format, std::string_view account) {
  // The csv and qif writers do not use the account, so any name is accepted for them.
  if (format != Format::JOURNAL && format != Format::BEANCOUNT) return std::nullopt;
  // Otherwise both postings of a booking would hit the same account and cancel out.
  if (account == OTHER_ACCOUNT) return "the account is the other side of every booking";
  return format == Format::BEANCOUNT ? beancountAccountProblem(account)
                                     : journalAccountProblem(account);
}

void appendOpening(const ExportForm& form, std::string& out) {
  switch (form.format) {
    case Format::CSV:
      out += "date,check,month,payee,memo,amount,cleared\r\n";
      break;
    case Format::QIF:
      out += "!Type:Bank\n";
      break;
    case Format::JOURNAL:
      break;
    case Format::BEANCOUNT:
      // Beancount wants an account opened before it is used. 1 January of the earliest year among
      // the files is no later than any booking, including those dated 1 January for want of a
      // month.
      for (const std::string_view account : {std::string_view(form.account), OTHER_ACCOUNT}) {
        appendNumber(out, form.firstYear, 4);
        out += "-01-01 open ";
        out += account;
        out += " USD\n";
      }
      out += '\n';
      break;
  }
}

void appendBooking(const ExportForm& form, const Booking& booking, std::string& out) {
  switch (form.format) {
    case Format::CSV:
      appendCsv(booking, out);
      break;
    case Format::QIF:
      appendQif(booking, out);
      break;
    case Format::JOURNAL:
      appendJournal(form, booking, out);
      break;
    case Format::BEANCOUNT:
      appendBeancount(form, booking, out);
      break;
  }
}

}  // namespace booklist
