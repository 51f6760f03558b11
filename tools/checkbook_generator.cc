// Year-file bytes from entries: the program's record layout (yearfile/check_record.h)
// written field by field, little-endian.
#include "checkbook_generator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace booklist::tools {

namespace {

// The bytes up to the end of the last field are blanks, as the writing program leaves them;
// the rest of the record is zero.
constexpr std::size_t FIELDS_END = static_cast<std::size_t>(AUX2.offset + AUX2.width);

std::size_t at(FieldWindow w) {
  return static_cast<std::size_t>(w.offset);
}

// Replaces as many bytes as it inserts, so the record keeps its length and later fields stay in
// place. Shorter text leaves the blanks encodeRecord laid down: "PHONE" in the 15-byte comment is
// followed by 10 of them.
void putText(std::string& bytes, FieldWindow w, std::string_view text) {
  const std::string_view cut = text.substr(0, static_cast<std::size_t>(w.width));
  bytes.replace(at(w), cut.size(), cut);
}

// The low `count` bytes of `v`, little-endian, at the start of the field.
void putLittleEndian(std::string& bytes, FieldWindow w, std::uint32_t v, std::size_t count) {
  // `count` may be at most 4, since shifting a 32-bit value by 32 or more is undefined.
  for (std::size_t i = 0; i < count; ++i)
    bytes[at(w) + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The unsigned cast keeps the two's complement bits: 1041 is 0x0411 and goes out as 11 04, -1 as
// FF FF.
void putInt16(std::string& bytes, FieldWindow w, std::int16_t v) {
  putLittleEndian(bytes, w, static_cast<std::uint16_t>(v), 2);
}

// splitmix64: small, and the same sequence on every platform.
std::uint64_t nextRandom(std::uint64_t& state) {
  // Only this addition changes `state`, wrapping modulo 2^64; the mixing works on the copy, so a
  // caller continues the sequence by passing the same variable again.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

constexpr std::array<std::string_view, 12> MONTHS{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

std::string encodeRecord(const CheckEntry& entry) {
  // Raw bytes whose length is not a multiple of 128 move every later record off the boundaries
  // checkRecords steps by.
  if (entry.rawBytes) return *entry.rawBytes;
  std::string bytes(YEAR_RECORD_LENGTH, '\0');
  // Has to come before the fields, because putText writes no padding and would otherwise leave
  // zeros after short text.
  bytes.replace(0, FIELDS_END, FIELDS_END, ' ');
  putInt16(bytes, CHECK_NO, entry.checkNumber);
  putText(bytes, MONTH, entry.month);
  putText(bytes, RECORD, entry.record);
  putText(bytes, COMMENT, entry.comment);
  // Stores the float's bit pattern, not a converted number: 525.00f is 0x44034000, written 00 40
  // 03 44.
  putLittleEndian(bytes, AMOUNT, std::bit_cast<std::uint32_t>(entry.amount), 4);
  putInt16(bytes, CANCELLED, entry.cancelledCode);
  return bytes;
}

CheckRecord asCheckRecord(std::string_view bytes) {
  CheckRecord r;
  const std::string_view record = bytes.substr(0, YEAR_RECORD_LENGTH);
  std::copy(record.begin(), record.end(), r.bytes.begin());
  return r;
}

std::vector<CheckRecord> checkRecords(std::string_view bytes) {
  std::vector<CheckRecord> records;
  // A short tail is dropped: 300 bytes give records at 0 and 128, since 256 + 128 exceeds 300.
  for (std::size_t at = 0; at + YEAR_RECORD_LENGTH <= bytes.size(); at += YEAR_RECORD_LENGTH)
    records.push_back(asCheckRecord(bytes.substr(at)));
  return records;
}

std::string yearFileBytes(const std::vector<CheckEntry>& entries) {
  std::string bytes;
  for (const auto& entry : entries)
    bytes += encodeRecord(entry);
  return bytes;
}

std::vector<CheckEntry> exampleCheckbook() {
  std::vector<CheckEntry> entries;
  // Goes up only when a check is written; deposits and interest carry 0. An entry added in the
  // middle renumbers every check after it.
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
    // True for FEB, JUN and OCT, as the phone bill is for JAN, APR, JUL and OCT. Neither reaches
    // the last two months, so `late` is 1 for both.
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
  // Adds whole records until the length is reached, so the last may overshoot: for 300 bytes,
  // three records make 384 and the resize keeps 44 bytes of the third.
  for (std::size_t i = 0; bytes.size() < byteLength; ++i) {
    const std::size_t kind = i % PAYEES.size();
    CheckEntry entry;
    // Runs from 1 to 32767 and starts over, staying within int16_t.
    entry.checkNumber = static_cast<std::int16_t>(i % 32767 + 1);
    // Days run from 10 to 28, so the text always fills the 6-byte field exactly and exists in
    // every month.
    entry.month = std::string(MONTHS[i / 31 % 12]) + " " + std::to_string(10 + i % 19);
    entry.record = PAYEES[kind];
    entry.comment = COMMENTS[kind];
    // The remainder is taken on integers, keeping amounts between 0.00 and 999.99; i = 13 gives
    // 102947, then 2947, then 29.47.
    const float cents = static_cast<float>(i * 7919 % 100000) / 100.0f;
    // Kind 5 is PAYCHECK, the one deposit; reordering PAYEES means changing COMMENTS and this
    // index too.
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
    // The second bound stops a partial last draw: for 10 bytes, the second number supplies only
    // two.
    for (std::size_t b = 0; b < 8 && i + b < byteLength; ++b) {
      bytes[i + b] = static_cast<char>(r >> (8 * b) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace booklist::tools
