// The code-page-437 glyph table and its inverse.
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace booklist {
namespace {

// The code point of one whole, well-formed UTF-8 character; empty otherwise.
std::optional<char32_t> singleCodePoint(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  // The lead byte gives the length. 0x80 to 0xC1 give 0: they are continuation bytes, or leads
  // (0xC0, 0xC1) that could begin nothing but an overlong form.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length != utf8.size()) return std::nullopt;
  // The shift leaves the payload bits of the lead: for length 3, 0x7F >> 3 is 0x0F. E2 98 BA goes
  // through 0x2 and 0x98 to 0x263A.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (b & 0x3F);
  }
  // Indexed by length; a smaller value was written with more bytes than it needs. E0 80 80 decodes
  // to 0, below 0x800, and is refused.
  static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < SMALLEST[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    return std::nullopt;
  }
  return cp;
}

TEST(Cp437, SpotChecks) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x03, "\u2665"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},      {'A', "A"},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x82, "\u00E9"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"},
      {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xE3, "\u03C0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyphUtf8(c.byte), c.utf8) << "byte " << int{c.byte};
  }
}

TEST(Cp437, EveryGlyphIsOneCharacterThatControlsNothing) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const auto cp = singleCodePoint(glyphUtf8(static_cast<unsigned char>(b)));
    ASSERT_TRUE(cp) << "byte " << b;
    EXPECT_GE(*cp, 0x20u) << "byte " << b;
    // 0x7F to 0x9F are DEL and the C1 controls; 0xA0, the glyph of byte 0xFF, lies just past them.
    EXPECT_FALSE(*cp >= 0x7F && *cp < 0xA0) << "byte " << b;
    // Byte 0 shows as a blank, as 0x20 does, so it is left out of the check for repeats.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(*cp).second) << "byte " << b << " repeats a glyph";
    }
  }
}

TEST(Cp437, CodePointInvertsTheGlyph) {
  // Starts at 1 because the blank of byte 0 is also the glyph of 0x20, and the inverse can give
  // one byte for it.
  for (int b = 1; b < 256; ++b) {
    const auto cp = singleCodePoint(glyphUtf8(static_cast<unsigned char>(b)));
    ASSERT_TRUE(cp) << "byte " << b;
    EXPECT_EQ(cp437FromCodePoint(*cp), std::optional<unsigned char>(b)) << "byte " << b;
  }
}

TEST(Cp437, CodePointsWithoutAGlyph) {
  // Code points are not bytes: byte 0x7F has a glyph, U+2302, yet the code point U+007F has no
  // byte.
  for (const char32_t cp :
       {0x00u, 0x01u, 0x0Du, 0x1Bu, 0x7Fu, 0x80u, 0x9Fu, 0x20ACu, 0x263Du, 0x1F600u, 0x110000u}) {
    EXPECT_FALSE(cp437FromCodePoint(cp)) << "U+" << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace booklist
