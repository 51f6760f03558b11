// The record's fields and the little-endian decoding of its three numbers.
#include "yearfile/check_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace booklist {
namespace {

// Checks how CheckRecord reads its 128 bytes, by placing bytes at known offsets and comparing what
// the accessors return. recordWith builds such records for the numbers, which take just the first
// bytes of their windows: two of the check number's five, four of the amount's nine. The bytes
// given to it must fit between the offset and the end of the record, as memcpy checks nothing.
CheckRecord recordWith(int offset, std::string bytes) {
  CheckRecord r;
  std::memcpy(r.bytes.data() + offset, bytes.data(), bytes.size());
  return r;
}

TEST(CheckRecord, DecodesSigned16BitNumbers) {
  const struct {
    std::string bytes;
    int value;
    bool cancelled;  // as a cancelled code: exactly 1
  } cases[] = {
      {{'\x39', '\x30'}, 12345, false},  {{'\xFF', '\xFF'}, -1, false},
      {{'\x01', '\x00'}, 1, true},       {{'\x00', '\x01'}, 256, false},
      {{'\x20', '\x20'}, 8224, false},   {{'\x00', '\x00'}, 0, false},
      {{'\x00', '\x80'}, -32768, false}, {{'\xFF', '\x7F'}, 32767, false},
  };
  // The low byte comes first: 0x39 0x30 is 0x3039, or 12345, and two blanks are 0x2020, or 8224.
  // 0x00 0x01 is 256, so a 1 in the high byte does not count as cancelled.
  for (const auto& c : cases) {
    const std::string hex = std::to_string(static_cast<unsigned char>(c.bytes[0])) + " " +
                            std::to_string(static_cast<unsigned char>(c.bytes[1]));
    EXPECT_EQ(recordWith(CHECK_NO.offset, c.bytes).checkNumber(), c.value) << "check no " << hex;
    const CheckRecord r = recordWith(CANCELLED.offset, c.bytes);
    EXPECT_EQ(r.cancelledCode(), c.value) << "cancelled " << hex;
    EXPECT_EQ(r.cancelledCode() == 1, c.cancelled) << "cancelled " << hex;
  }
}

TEST(CheckRecord, DecodesBinary32Amounts) {
  const struct {
    std::string bytes;
    float value;
  } cases[] = {
      {{'\x00', '\x00', '\xC8', '\x42'}, 100.0f},
      {{'\x00', '\x00', '\xC8', '\xC2'}, -100.0f},
      {{'\x00', '\x00', '\x00', '\x00'}, 0.0f},
      {{'\x00', '\x00', '\x80', '\x7F'}, INFINITY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordWith(AMOUNT.offset, c.bytes).amountValue(), c.value) << c.value;
  }
  // A not-a-number pattern is handed on bit for bit, payload and sign included.
  const float nan = recordWith(AMOUNT.offset, {'\x01', '\x00', '\xC0', '\xFF'}).amountValue();
  // Compared as bits because a NaN is unequal even to itself.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan), 0xFFC00001u);
}

TEST(CheckRecord, FieldsAreFixedWindowsInOrder) {
  CheckRecord r;
  for (int i = 0; i < RECORD_LENGTH; ++i)
    r.bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
  // The windows join without gaps, each starting where the one before ends, and cover the first 58
  // bytes.
  const struct {
    std::string_view field;
    int offset;
    int width;
  } cases[] = {
      {r.checkNo(), 0, 5}, {r.month(), 5, 6},      {r.record(), 11, 15}, {r.comment(), 26, 15},
      {r.amount(), 41, 9}, {r.cancelled(), 50, 2}, {r.aux1(), 52, 3},    {r.aux2(), 55, 3},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.field.size(), static_cast<std::size_t>(c.width)) << "field at " << c.offset;
    // Equal pointers show that a field is a view into the record and not a copy, so it must not
    // outlive r.
    EXPECT_EQ(c.field.data(), r.bytes.data() + c.offset) << "field at " << c.offset;
  }
  // A 0x00 byte inside a text field is a byte like any other.
  EXPECT_EQ(CheckRecord{}.month(), std::string(6, '\0'));
}

}  // namespace
}  // namespace booklist
