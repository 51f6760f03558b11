// Little-endian decoding of the record's numbers.
#include "yearfile/check_record.h"

#include <bit>

namespace booklist {

namespace {

// Going through unsigned char keeps a byte from 0x80 up from spreading its sign over the higher
// bits when the bytes are joined.
std::uint32_t byteAt(const CheckRecord& r, int i) {
  return static_cast<unsigned char>(r.bytes[static_cast<std::size_t>(i)]);
}

// Bytes 0xFE 0xFF join to 0xFFFE, which the cast turns into -2.
std::int16_t decodeInt16(const CheckRecord& r, int offset) {
  return static_cast<std::int16_t>(byteAt(r, offset) | byteAt(r, offset + 1) << 8);
}

}  // namespace

std::int16_t CheckRecord::checkNumber() const {
  return decodeInt16(*this, CHECK_NO.offset);
}

std::int16_t CheckRecord::cancelledCode() const {
  return decodeInt16(*this, CANCELLED.offset);
}

float CheckRecord::amountValue() const {
  const int o = AMOUNT.offset;
  // Only the window's first four bytes count: 00 00 80 3F give 0x3F800000, which is 1.0.
  const std::uint32_t bits = byteAt(*this, o) | byteAt(*this, o + 1) << 8 |
                             byteAt(*this, o + 2) << 16 | byteAt(*this, o + 3) << 24;
  return std::bit_cast<float>(bits);
}

}  // namespace booklist
