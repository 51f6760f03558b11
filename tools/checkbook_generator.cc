// Year-file bytes from entries: the record layout written field by field, little-endian.
#include "checkbook_generator.h"

#include <array>
#include <bit>
#include <string_view>

namespace booklist::tools {

namespace {

// The record layout: offset and width of each field; the bytes from 58 on are unused.
constexpr std::size_t CHECK_NO_AT = 0, CHECK_NO_WIDTH = 5;
constexpr std::size_t MONTH_AT = 5, MONTH_WIDTH = 6;
constexpr std::size_t RECORD_AT = 11, RECORD_WIDTH = 15;
constexpr std::size_t COMMENT_AT = 26, COMMENT_WIDTH = 15;
constexpr std::size_t AMOUNT_AT = 41, AMOUNT_WIDTH = 9;
constexpr std::size_t CANCELLED_AT = 50;
constexpr std::size_t FIELDS_END = 58;

void putText(std::string& bytes, std::size_t at, std::size_t width, std::string_view text) {
  const std::string_view cut = text.substr(0, width);
  bytes.replace(at, cut.size(), cut);
}

void putUint16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

void putUint32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// splitmix64: small, and the same sequence on every platform.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

constexpr std::array<std::string_view, 12> MONTHS{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

std::string encodeRecord(const CheckEntry& entry) {
  if (entry.rawBytes) return *entry.rawBytes;
  std::string bytes(YEAR_RECORD_LENGTH, '\0');
  bytes.replace(0, FIELDS_END, FIELDS_END, ' ');
  putUint16(bytes, CHECK_NO_AT, static_cast<std::uint16_t>(entry.checkNumber));
  putText(bytes, MONTH_AT, MONTH_WIDTH, entry.month);
  putText(bytes, RECORD_AT, RECORD_WIDTH, entry.record);
  putText(bytes, COMMENT_AT, COMMENT_WIDTH, entry.comment);
  putUint32(bytes, AMOUNT_AT, std::bit_cast<std::uint32_t>(entry.amount));
  putUint16(bytes, CANCELLED_AT, static_cast<std::uint16_t>(entry.cancelledCode));
  static_assert(CHECK_NO_AT + CHECK_NO_WIDTH == MONTH_AT &&
                AMOUNT_AT + AMOUNT_WIDTH == CANCELLED_AT);
  return bytes;
}

std::string yearFileBytes(const std::vector<CheckEntry>& entries) {
  std::string bytes;
  for (const auto& entry : entries)
    bytes += encodeRecord(entry);
  return bytes;
}

std::vector<CheckEntry> exampleCheckbook() {
  std::vector<CheckEntry> entries;
  std::int16_t check = 1041;
  for (std::size_t m = 0; m < MONTHS.size(); ++m) {
    const std::string month(MONTHS[m]);
    const float gas = 38.12f + 4.75f * static_cast<float>(m % 5);
    // The last two months' checks have not all come back from the bank yet.
    const std::int16_t late = m >= 10 ? 0 : 1;
    entries.push_back({0, month + " 01", "PAYCHECK", "ACME TOOL CO", -1284.50f, 1, {}});
    entries.push_back({check++, month + " 01", "HILLSIDE APTS", "RENT", 525.00f, 1, {}});
    entries.push_back({check++, month + " 09", "PACIFIC GAS", "GAS+ELECTRIC", gas, late, {}});
    if (m % 3 == 0) {
      entries.push_back({check++, month + " 12", "BELL TELEPHONE", "PHONE", 27.39f, late, {}});
    }
    entries.push_back(
        {check++, month + " 14", "SAFEWAY", "GROCERIES", 61.07f + static_cast<float>(m), late, {}});
    entries.push_back({0, month + " 15", "PAYCHECK", "ACME TOOL CO", -1284.50f, 1, {}});
    if (m % 4 == 1) {
      entries.push_back({check++, month + " 22", "DR. R. OKAFOR", "DENTIST", 85.00f, late, {}});
    }
  }
  entries.push_back({check++, "DEC 24", "MACY'S", "GIFTS", 143.86f, 0, {}});
  entries.push_back({0, "DEC 31", "INTEREST", "SAVINGS", -12.44f, 1, {}});
  return entries;
}

std::string largeCheckbook(std::size_t byteLength) {
  static constexpr std::array<std::string_view, 6> PAYEES{
      "SAFEWAY", "PACIFIC GAS", "HILLSIDE APTS", "SHELL OIL", "BELL TELEPHONE", "PAYCHECK"};
  static constexpr std::array<std::string_view, 6> COMMENTS{
      "GROCERIES", "GAS+ELECTRIC", "RENT", "CAR", "PHONE", "ACME TOOL CO"};
  std::string bytes;
  bytes.reserve(byteLength + YEAR_RECORD_LENGTH);
  for (std::size_t i = 0; bytes.size() < byteLength; ++i) {
    const std::size_t kind = i % PAYEES.size();
    CheckEntry entry;
    entry.checkNumber = static_cast<std::int16_t>(i % 32767 + 1);
    entry.month = std::string(MONTHS[i / 31 % 12]) + " " + std::to_string(10 + i % 19);
    entry.record = PAYEES[kind];
    entry.comment = COMMENTS[kind];
    const float cents = static_cast<float>(i * 7919 % 100000) / 100.0f;
    entry.amount = kind == 5 ? -cents : cents;
    entry.cancelledCode = static_cast<std::int16_t>(i % 7 == 3 ? 0 : 1);
    bytes += encodeRecord(entry);
  }
  bytes.resize(byteLength);
  return bytes;
}

std::string randomCheckbook(std::size_t byteLength, std::uint64_t seed) {
  std::string bytes(byteLength, '\0');
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < byteLength; i += 8) {
    const std::uint64_t r = nextRandom(state);
    for (std::size_t b = 0; b < 8 && i + b < byteLength; ++b) {
      bytes[i + b] = static_cast<char>(r >> (8 * b) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace booklist::tools
