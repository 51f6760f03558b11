// One 128-byte record of a year file: the raw bytes, the fixed fields over them and the
// three numbers decoded from them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace booklist {

inline constexpr int RECORD_LENGTH = 128;

// The fields: fixed windows on the record, all numbers little-endian.
struct FieldWindow {
  int offset;
  int width;
};
inline constexpr FieldWindow CHECK_NO{0, 5};    // bytes 0-1: signed 16-bit check number
inline constexpr FieldWindow MONTH{5, 6};       // text
inline constexpr FieldWindow RECORD{11, 15};    // text
inline constexpr FieldWindow COMMENT{26, 15};   // text
inline constexpr FieldWindow AMOUNT{41, 9};     // bytes 41-44: IEEE-754 binary32
inline constexpr FieldWindow CANCELLED{50, 2};  // signed 16-bit; 1 means cancelled
inline constexpr FieldWindow AUX1{52, 3};       // not read
inline constexpr FieldWindow AUX2{55, 3};       // not read

struct CheckRecord {
  std::array<char, RECORD_LENGTH> bytes{};

  std::string_view field(FieldWindow w) const {
    return std::string_view(bytes.data() + w.offset, static_cast<std::size_t>(w.width));
  }
  std::string_view checkNo() const { return field(CHECK_NO); }
  std::string_view month() const { return field(MONTH); }
  std::string_view record() const { return field(RECORD); }
  std::string_view comment() const { return field(COMMENT); }
  std::string_view amount() const { return field(AMOUNT); }
  std::string_view cancelled() const { return field(CANCELLED); }
  std::string_view aux1() const { return field(AUX1); }
  std::string_view aux2() const { return field(AUX2); }

  std::int16_t checkNumber() const;
  float amountValue() const;  // the bits as they stand: NaN and infinity too
  std::int16_t cancelledCode() const;
};

}  // namespace booklist
