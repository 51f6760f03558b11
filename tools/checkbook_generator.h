// Builds the bytes of checkbook year files (128-byte records) for tests, benchmarks and
// the example folder: from plain entries, an example year, and large or random files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yearfile/check_record.h"

namespace booklist::tools {

inline constexpr std::size_t YEAR_RECORD_LENGTH = static_cast<std::size_t>(RECORD_LENGTH);

// One record as the writing program would store it. Text fields are padded with blanks
// to their width, or cut to it.
struct CheckEntry {
  std::int16_t checkNumber = 0;
  std::string month;               // 6 bytes
  std::string record;              // 15 bytes: payee or kind of entry
  std::string comment;             // 15 bytes
  float amount = 0.0f;             // payments positive, deposits negative
  std::int16_t cancelledCode = 1;  // 1: cancelled, anything else: not
  // When set, the record is exactly these bytes (any length, a short last record
  // included) and the fields above are not used.
  std::optional<std::string> rawBytes;
};

// The 128 bytes of one entry (or its raw bytes as they are).
std::string encodeRecord(const CheckEntry& entry);

// The record at the start of `bytes` as the program holds it; bytes a short record lacks
// are zero.
CheckRecord asCheckRecord(std::string_view bytes);

// Every whole record of `bytes`, in order.
std::vector<CheckRecord> checkRecords(std::string_view bytes);

// The entries' records one after another.
std::string yearFileBytes(const std::vector<CheckEntry>& entries);

// A plausible year 1987: paychecks and deposits, rent, utilities, groceries, some checks
// not yet cancelled. Always the same entries.
std::vector<CheckEntry> exampleCheckbook();

// `byteLength` bytes of varied, well-formed records; the last one is cut short when the
// length is not a multiple of 128. Always the same bytes for the same length.
std::string largeCheckbook(std::size_t byteLength);

// `byteLength` bytes of noise from a seeded generator; the same seed gives the same bytes.
std::string randomCheckbook(std::size_t byteLength, std::uint64_t seed);

}  // namespace booklist::tools
