// One booking in each export format, with the quoting each format's readers expect: no
// record text can act as the syntax of the format it is written in.
#include "export/formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace booklist {

namespace {

void appendNumber(std::string& out, std::int64_t value, int width) {
  char digits[24];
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

// ---- csv

// A text cell. RFC 4180: a field with a comma, a double quote or a line break is quoted,
// its quotes doubled. A cell that a spreadsheet would take as a formula (one starting with
// =, +, -, @, a tab or a CR) gets a leading ' and is quoted, as OWASP recommends against
// formula injection. Numbers are written by appendNumber and appendMoney, never here.
void appendCsvText(std::string& out, std::string_view field) {
  const bool formula =
      !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
  if (!formula && field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += formula ? "\"'" : "\"";
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCsv(const Booking& b, std::string& out) {
  appendIsoDate(out, b);
  out += ',';
  if (!b.isDeposit()) appendNumber(out, b.checkNumber, 0);
  out += ',';
  appendCsvText(out, b.monthText);
  out += ',';
  appendCsvText(out, b.payee);
  out += ',';
  appendCsvText(out, b.memo);
  out += ',';
  appendMoney(out, b, false);
  out += b.cleared ? ",yes\r\n" : ",no\r\n";
}

// ---- qif: one field a line, the line's first letter names it; a text holds no line break
// (every byte has a glyph), so it cannot start another field.

void appendQif(const Booking& b, std::string& out) {
  out += 'D';
  appendNumber(out, b.month, 2);
  out += '/';
  appendNumber(out, b.day, 2);
  out += '/';
  appendNumber(out, b.year, 4);
  out += "\nT";
  appendMoney(out, b, true);
  if (!b.isDeposit()) {
    out += "\nN";
    appendNumber(out, b.checkNumber, 0);
  }
  out += "\nP";
  out += b.payee;
  out += "\nM";
  out += b.memo;
  if (!b.monthKnown) {  // a qif record has no field for it: the memo keeps the month text
    out += b.memo.empty() ? "(month " : " (month ";
    out += b.monthText;
    out += ')';
  }
  out += b.cleared ? "\nC*\n^\n" : "\n^\n";  // '*' is cleared; 'X' would be reconciled
}

// ---- journal (ledger and hledger)

// A payee or comment on a journal line, as plain text for both readers:
// - ";" starts a comment: it becomes ",";
// - a run of blanks (or a tab) ends a payee in ledger: it becomes one blank, and leading
//   and trailing blanks go;
// - "|" splits hledger's description into payee and note: it becomes U+00A6;
// - "name:" in a comment is a tag or a value (ledger's "Payee: X" renames the payee, its
//   "a:: 1/0" is an expression): ":" becomes U+2236;
// - "[date]" and "[=date]" in a comment date the booking in ledger: brackets become
//   parentheses.
void appendJournalText(std::string& out, std::string_view text) {
  bool blank = false;
  const std::size_t start = out.size();
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      blank = out.size() > start;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    switch (c) {
      case ';':
        out += ',';
        break;
      case '|':
        out += "\u00A6";
        break;
      case ':':
        out += "\u2236";
        break;
      case '[':
        out += '(';
        break;
      case ']':
        out += ')';
        break;
      default:
        out += c;
    }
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
  // A deposit's code is empty: "()" still ends the line's syntax, so a payee that starts
  // with "(", "*" or "!" stays the payee.
  if (!b.isDeposit()) appendNumber(out, b.checkNumber, 0);
  out += ") ";
  appendJournalText(out, b.payee);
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
  appendJournalPosting(out, form.account, b, true);
  appendJournalPosting(out, b.isDeposit() ? form.income : OTHER_ACCOUNT, b, false);
  out += '\n';
}

// ---- beancount

// A beancount string: in double quotes, with '"' and '\' escaped; nothing else in it is
// syntax.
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
  out += b.cleared ? " * " : " ! ";
  appendBeancountString(out, b.payee);
  out += ' ';
  appendBeancountString(out, b.memo);
  out += '\n';
  if (!b.isDeposit()) {
    out += "  check: ";
    appendNumber(out, b.checkNumber, 0);
    out += '\n';
  }
  if (!b.monthKnown) {
    out += "  month: ";
    appendBeancountString(out, b.monthText);
    out += '\n';
  }
  appendBeancountPosting(out, form.account, b, true);
  appendBeancountPosting(out, b.isDeposit() ? form.income : OTHER_ACCOUNT, b, false);
  out += '\n';
}

// ---- ofx: version 1.02, SGML, in windows-1252, the character set OFX 1 readers take.

// The windows-1252 bytes 0x80 to 0x9F, as code points (0 where the byte is unassigned).
constexpr std::array<char32_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The windows-1252 byte of a code point; '?' for one it lacks (box drawing, most of the
// control bytes' glyphs, Greek).
char windows1252(char32_t c) {
  if (c < 0x7F || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (std::size_t i = 0; i < WINDOWS_1252_HIGH.size(); ++i) {
    if (WINDOWS_1252_HIGH[i] != 0 && WINDOWS_1252_HIGH[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// SGML character data: "<" and "&" would start markup and become entities; the UTF-8 of the
// record's texts becomes windows-1252.
void appendOfxText(std::string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += windows1252(c);
    }
  }
}

void appendOfxDate(std::string& out, int year, int month, int day) {
  appendNumber(out, year, 4);
  appendNumber(out, month, 2);
  appendNumber(out, day, 2);
  out += "120000.000[0:GMT]";  // noon: the same day in every time zone but the farthest
}

void appendOfxElement(std::string& out, std::string_view tag, std::string_view value) {
  out += '<';
  out += tag;
  out += '>';
  out += value;
  out += "\r\n";
}

void appendOfxOpening(const ExportForm& form, std::string& out) {
  out +=
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\n"
      "CHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n";
  std::string end;  // the statement ends, and is dated, on the last day of the last year
  appendOfxDate(end, form.lastYear, 12, 31);
  std::string start;
  appendOfxDate(start, form.firstYear, 1, 1);
  std::string account;
  appendOfxText(account, form.account);
  out +=
      "<OFX>\r\n<SIGNONMSGSRSV1>\r\n<SONRS>\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n"
      "</STATUS>\r\n";
  appendOfxElement(out, "DTSERVER", end);
  out +=
      "<LANGUAGE>ENG\r\n</SONRS>\r\n</SIGNONMSGSRSV1>\r\n<BANKMSGSRSV1>\r\n<STMTTRNRS>\r\n"
      "<TRNUID>0\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>\r\n<STMTRS>\r\n"
      "<CURDEF>USD\r\n<BANKACCTFROM>\r\n<BANKID>000000000\r\n";
  appendOfxElement(out, "ACCTID", account);
  out += "<ACCTTYPE>CHECKING\r\n</BANKACCTFROM>\r\n<BANKTRANLIST>\r\n";
  appendOfxElement(out, "DTSTART", start);
  appendOfxElement(out, "DTEND", end);
}

void appendOfx(const Booking& b, std::string& out) {
  out += "<STMTTRN>\r\n";
  const bool paid = b.negative == false && b.cents.find_first_not_of('0') != std::string::npos;
  appendOfxElement(out, "TRNTYPE", !b.isDeposit() ? "CHECK" : paid ? "DEBIT" : "DEP");
  std::string text;
  appendOfxDate(text, b.year, b.month, b.day);
  appendOfxElement(out, "DTPOSTED", text);
  text.clear();
  appendMoney(text, b, true);
  appendOfxElement(out, "TRNAMT", text);
  // The same record gets the same id in every export, so an importer sees it once.
  text.clear();
  appendNumber(text, b.year, 4);
  text += '-';
  if (b.fileOfYear > 1) {
    appendNumber(text, b.fileOfYear, 0);
    text += '-';
  }
  appendNumber(text, b.recordNumber, 0);
  appendOfxElement(out, "FITID", text);
  if (!b.isDeposit()) {
    text.clear();
    appendNumber(text, b.checkNumber, 0);
    appendOfxElement(out, "CHECKNUM", text);
  }
  if (!b.payee.empty()) {
    text.clear();
    appendOfxText(text, b.payee);
    appendOfxElement(out, "NAME", text);
  }
  text.clear();
  appendOfxText(text, b.memo);
  if (!b.monthKnown) {  // as in qif: the memo keeps the month text
    text += b.memo.empty() ? "(month " : " (month ";
    appendOfxText(text, b.monthText);
    text += ')';
  }
  if (!text.empty()) appendOfxElement(out, "MEMO", text);
  out += "</STMTTRN>\r\n";
}

void appendOfxClosing(const ExportForm& form, const MoneySum& balance, std::string& out) {
  out += "</BANKTRANLIST>\r\n<LEDGERBAL>\r\n";
  appendOfxElement(out, "BALAMT", balance.text());
  std::string end;
  appendOfxDate(end, form.lastYear, 12, 31);
  appendOfxElement(out, "DTASOF", end);
  out += "</LEDGERBAL>\r\n</STMTRS>\r\n</STMTTRNRS>\r\n</BANKMSGSRSV1>\r\n</OFX>\r\n";
}

// ---- account names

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

std::optional<std::string> ofxAccountProblem(std::string_view account) {
  constexpr std::size_t ACCTID_WIDTH = 22;  // OFX 1.02: ACCTID is at most 22 characters
  if (account.empty() || account.size() > ACCTID_WIDTH)
    return "an ofx account number is 1 to 22 characters";
  for (const char c : account) {
    if (c <= ' ' || c > '~') return "an ofx account number holds only visible ASCII characters";
  }
  return std::nullopt;
}

// ---- exact sums

// Adds the digits `cents` (most significant first) to `sum` (least significant first).
void addDigits(std::string& sum, std::string_view cents) {
  if (sum.size() < cents.size()) sum.resize(cents.size(), '0');
  int carry = 0;
  std::size_t i = 0;
  for (; i < sum.size(); ++i) {
    int d = sum[i] - '0' + carry;
    if (i < cents.size()) d += cents[cents.size() - 1 - i] - '0';
    carry = d / 10;
    sum[i] = static_cast<char>('0' + d % 10);
    if (carry == 0 && i >= cents.size()) return;
  }
  if (carry) sum += '1';
}

// Compares magnitudes given least significant digit first.
int compareDigits(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '0')
    a.remove_suffix(1);
  while (!b.empty() && b.back() == '0')
    b.remove_suffix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// a - b for a >= b, least significant digit first.
std::string subtractDigits(std::string a, std::string_view b) {
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int d = a[i] - '0' - borrow - (i < b.size() ? b[i] - '0' : 0);
    borrow = d < 0;
    a[i] = static_cast<char>('0' + (d + 10) % 10);
  }
  return a;
}

}  // namespace

void MoneySum::add(const Booking& booking, bool negated) {
  addDigits(booking.negative != negated ? down_ : up_, booking.cents);
}

std::string MoneySum::text() const {
  const int order = compareDigits(up_, down_);
  std::string digits = order >= 0 ? subtractDigits(up_, down_) : subtractDigits(down_, up_);
  while (digits.size() > 3 && digits.back() == '0')
    digits.pop_back();
  digits.resize(std::max<std::size_t>(digits.size(), 3), '0');
  std::string out = order < 0 ? "-" : "";
  for (std::size_t i = digits.size(); i-- > 2;)
    out += digits[i];
  out += '.';
  out += digits[1];
  out += digits[0];
  return out;
}

std::optional<Format> formatNamed(std::string_view name) {
  if (name == "csv") return Format::CSV;
  if (name == "qif") return Format::QIF;
  if (name == "journal") return Format::JOURNAL;
  if (name == "beancount") return Format::BEANCOUNT;
  if (name == "ofx") return Format::OFX;
  return std::nullopt;
}

std::optional<std::string> accountProblem(Format format, std::string_view account) {
  switch (format) {
    case Format::CSV:
    case Format::QIF:
      return std::nullopt;
    case Format::OFX:
      return ofxAccountProblem(account);
    case Format::JOURNAL:
    case Format::BEANCOUNT:
      if (account == OTHER_ACCOUNT) return "the account is the other side of every check";
      return format == Format::BEANCOUNT ? beancountAccountProblem(account)
                                         : journalAccountProblem(account);
  }
  return std::nullopt;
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
    case Format::BEANCOUNT: {
      const std::array<std::string_view, 3> accounts = {form.account, OTHER_ACCOUNT, form.income};
      // --income Expenses:Unknown books deposits on the account checks pay: one open.
      const std::size_t count = form.income == OTHER_ACCOUNT ? 2 : 3;
      for (std::size_t i = 0; i < count; ++i) {
        appendNumber(out, form.firstYear, 4);
        out += "-01-01 open ";
        out += accounts[i];
        out += " USD\n";
      }
      out += '\n';
      break;
    }
    case Format::OFX:
      appendOfxOpening(form, out);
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
    case Format::OFX:
      appendOfx(booking, out);
      break;
  }
}

void appendClosing(const ExportForm& form, const MoneySum& balance, std::string& out) {
  if (form.format == Format::OFX) appendOfxClosing(form, balance, out);
}

}  // namespace booklist
