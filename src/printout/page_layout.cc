// The page heading, the column heading, the record line and the page end.
#include "printout/page_layout.h"

#include "numbers/amount_text.h"
#include "text/fixed_text.h"

namespace booklist {

namespace {

// These 28 characters fill two print zones exactly, so the year starts the third zone.
constexpr std::string_view HEADING_TEXT = "      CHECKBOOK LISTING FOR ";
constexpr std::string_view COLUMN_HEADING =
    "      NO.     MTH     RECORD          COMMENT       AMOUNT";
constexpr std::string_view RECORD_INDENT = "     ";
constexpr std::string_view FIELD_GAP = "   ";
constexpr std::string_view CANCELLED_TEXT = " ";
constexpr std::string_view NOT_CANCELLED_TEXT = " NOT CANCELLED";
constexpr std::string_view FORM_FEED = "\x0C";
constexpr std::int16_t CANCELLED_CODE = 1;

}  // namespace

// "PAGE " keeps its place however the year is typed: on 80 positions a year of up to 13 characters
// ends between columns 28 and 41, and its zone step leads to column 42. The empty item then spends
// one more zone, so "PAGE " starts at column 56.
void printPageHeading(PrintChannel& channel, std::string_view yearText, std::int16_t pageNumber,
                      std::int16_t pageCount) {
  channel.printText("", ItemEnd::EndLine);
  channel.printText("", ItemEnd::EndLine);
  channel.printText(HEADING_TEXT, ItemEnd::Join);
  channel.printText(yearText, ItemEnd::NextZone);
  channel.printText("", ItemEnd::NextZone);
  channel.printText("PAGE ", ItemEnd::Join);
  channel.printInteger(pageNumber, ItemEnd::Join);
  channel.printText(" OF ", ItemEnd::Join);
  channel.printInteger(pageCount, ItemEnd::EndLine);
  channel.endOperation();
}

void printColumnHeading(PrintChannel& channel) {
  channel.printText("", ItemEnd::EndLine);
  channel.printText(COLUMN_HEADING, ItemEnd::EndLine);
  channel.printText("", ItemEnd::EndLine);
  channel.endOperation();
}

void printRecordLine(PrintChannel& channel, const CheckRecord& record) {
  const ItemText number = integerItemText(record.checkNumber());
  const ItemText amount = amountItemText(record.amountValue());
  // Code 1 alone counts as cancelled; every other value, zero and negatives included, prints NOT
  // CANCELLED.
  const std::string_view cancelled =
      record.cancelledCode() == CANCELLED_CODE ? CANCELLED_TEXT : NOT_CANCELLED_TEXT;
  // Most lines are plain text that fits, built here whole; the items one by one give
  // the same bytes.
  FixedText<96> line;  // 81 characters at most
  line.append(RECORD_INDENT);
  line.append(number.view());
  line.append(record.month());
  line.append(FIELD_GAP);
  line.append(record.record());
  line.append(record.comment());
  line.append(amount.view());
  line.append(cancelled);
  // A refused line has printed nothing, so the items below can't repeat any of it.
  if (channel.printPlainLine(line.view())) {
    channel.endOperation();
    return;
  }
  channel.printText(RECORD_INDENT, ItemEnd::Join);
  channel.printText(number.view(), ItemEnd::Join);
  channel.printText(record.month(), ItemEnd::Join);
  channel.printText(FIELD_GAP, ItemEnd::Join);
  channel.printText(record.record(), ItemEnd::Join);
  channel.printText(record.comment(), ItemEnd::Join);
  // The amount goes through printAmount because the fit rule must not move it to a new line.
  channel.printAmount(record.amountValue(), ItemEnd::Join);
  // This is where a long record breaks: with 67 columns used, the 14 characters of " NOT
  // CANCELLED" don't fit in the 13 left and go to a line of their own.
  channel.printText(cancelled, ItemEnd::EndLine);
  channel.endOperation();
}

void printPageEnd(PrintChannel& channel) {
  // The line end follows the form feed, so the next page's heading starts one line further down.
  channel.printText(FORM_FEED, ItemEnd::EndLine);
  channel.endOperation();
}

}  // namespace booklist
