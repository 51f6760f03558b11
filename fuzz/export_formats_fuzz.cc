// Any 128 bytes as a record through each export format: the booking stays one booking of
// its format's syntax, and no text of the record becomes syntax: no csv formula, no qif
// field, no journal comment, tag or date, no beancount string left open, no ofx markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export/booking.h"
#include "export/formats.h"

namespace {

using booklist::Booking;
using booklist::ExportForm;
using booklist::Format;

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> linesOf(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t next = text.find(end, start);
    check(next != std::string::npos);  // every line ends
    lines.push_back(text.substr(start, next - start));
    start = next + end.size();
  }
  return lines;
}

bool isMoney(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || text.size() != point + 3) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// One csv row: seven fields by RFC 4180; a text never reads as a formula; the amount is a
// number.
void checkCsv(const std::string& out) {
  const std::vector<std::string> lines = linesOf(out, "\r\n");
  check(lines.size() == 1);
  std::vector<std::string> fields(1);
  const std::string& row = lines[0];
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == ',') {
      fields.emplace_back();
    } else if (row[i] == '"' && fields.back().empty()) {
      for (++i;; ++i) {
        check(i < row.size());
        if (row[i] == '"') {
          if (i + 1 < row.size() && row[i + 1] == '"') {
            fields.back() += '"';
            ++i;
            continue;
          }
          check(i + 1 == row.size() || row[i + 1] == ',');
          break;
        }
        fields.back() += row[i];
      }
    } else {
      check(row[i] != '"');
      fields.back() += row[i];
    }
  }
  check(fields.size() == 7);
  for (const std::size_t text : {2, 3, 4}) {
    check(fields[text].empty() ||
          std::string_view("=+-@\t\r").find(fields[text][0]) == std::string_view::npos);
  }
  check(isMoney(fields[5]));
}

void checkQif(const std::string& out, const Booking& b) {
  const std::vector<std::string> lines = linesOf(out, "\n");
  std::string letters;
  for (const std::string& line : lines) {
    check(!line.empty());
    letters += line[0];
  }
  std::string expected = b.isDeposit() ? "DTPM" : "DTNPM";
  if (b.cleared) expected += 'C';
  check(letters == expected + "^");
}

// No syntax of ledger or hledger in a payee or comment.
void checkJournalText(std::string_view text, bool payee) {
  check(text.find_first_of(":[];\t") == std::string_view::npos);
  check(text.find('|') == std::string_view::npos);
  if (payee) check(text.find("  ") == std::string_view::npos);
}

void checkJournal(const std::string& out, const Booking& b) {
  const std::vector<std::string> lines = linesOf(out, "\n");
  check(lines.size() == (b.monthKnown ? 4u : 5u) && lines.back().empty());
  std::string_view head = lines[0];
  head.remove_prefix(10);  // the date
  check(head.starts_with(b.cleared ? " * (" : " ("));
  head.remove_prefix(head.find(')') + 1);  // the code is a number or nothing
  if (head.starts_with(' ') && !head.starts_with("  ; ")) head.remove_prefix(1);
  const std::size_t comment = head.find("  ; ");
  checkJournalText(head.substr(0, comment), true);
  if (comment != std::string_view::npos) checkJournalText(head.substr(comment + 4), false);
  if (!b.monthKnown) {
    check(lines[1].starts_with("    ; month: "));
    checkJournalText(std::string_view(lines[1]).substr(13), false);
  }
}

// Reads a beancount string at the front of `text`, its escapes undone.
std::string beancountString(std::string_view& text) {
  check(text.starts_with('"'));
  std::string value;
  for (std::size_t i = 1;; ++i) {
    check(i < text.size());
    if (text[i] == '\\') {
      check(i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'));
      value += text[++i];
    } else if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    } else {
      value += text[i];
    }
  }
}

void checkBeancount(const std::string& out, const Booking& b) {
  const std::vector<std::string> lines = linesOf(out, "\n");
  std::string_view head = lines[0];
  head.remove_prefix(10);
  check(head.starts_with(b.cleared ? " * " : " ! "));
  head.remove_prefix(3);
  check(beancountString(head) == b.payee);
  check(head.starts_with(' '));
  head.remove_prefix(1);
  check(beancountString(head) == b.memo);
  check(head.empty());
  if (!b.monthKnown) {
    std::string_view month = lines[b.isDeposit() ? 1 : 2];
    check(month.starts_with("  month: "));
    month.remove_prefix(9);
    check(beancountString(month) == b.monthText && month.empty());
  }
}

// One transaction of elements and aggregates, each on its own line; text without markup or
// a byte windows-1252 leaves unassigned; the amount the exact sum gives.
void checkOfx(const std::string& out, const Booking& b) {
  const std::vector<std::string> lines = linesOf(out, "\r\n");
  check(lines.front() == "<STMTTRN>" && lines.back() == "</STMTTRN>");
  for (const std::string& line : lines) {
    check(line.starts_with('<'));
    const std::size_t close = line.find('>');
    check(close != std::string::npos);
    const std::string_view value = std::string_view(line).substr(close + 1);
    check(value.find('<') == std::string_view::npos && value.find('>') == std::string_view::npos);
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      check(c >= 0x20 && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D);
      if (c == '&') {
        const std::string_view entity = value.substr(i);
        check(entity.starts_with("&lt;") || entity.starts_with("&gt;") ||
              entity.starts_with("&amp;"));
      }
    }
    if (line.starts_with("<TRNAMT>")) {
      booklist::MoneySum sum;
      sum.add(b, true);
      check(value == sum.text());
      sum.add(b, false);
      check(sum.text() == "0.00");
    }
  }
}

}  // namespace

// The record's 128 bytes, then one byte that moves the year.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  booklist::CheckRecord record;
  std::memcpy(record.bytes.data(), data, std::min(size, record.bytes.size()));
  const int year = 1987 + (size > record.bytes.size() ? data[record.bytes.size()] : 0);
  const booklist::BookingResult result = booklist::bookingOf(record, year);
  if (!result.booking) return 0;
  const Booking& b = *result.booking;
  for (const Format format :
       {Format::CSV, Format::QIF, Format::JOURNAL, Format::BEANCOUNT, Format::OFX}) {
    ExportForm form;
    form.format = format;
    form.firstYear = form.lastYear = year;
    std::string out;
    booklist::appendBooking(form, b, out);
    switch (format) {
      case Format::CSV:
        checkCsv(out);
        break;
      case Format::QIF:
        checkQif(out, b);
        break;
      case Format::JOURNAL:
        checkJournal(out, b);
        break;
      case Format::BEANCOUNT:
        checkBeancount(out, b);
        break;
      case Format::OFX:
        checkOfx(out, b);
        break;
    }
  }
  return 0;
}
