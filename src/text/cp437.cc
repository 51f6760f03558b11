// The code-page-437 table, with its UTF-8 forms and its inverse worked out at compile time.
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace booklist {

namespace {

// The glyphs of the bytes below 0x20, then of 0x7F to 0xFF; 0x20 to 0x7E are ASCII.
constexpr char32_t LOW_GLYPHS[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Indexed by byte minus 0x7F, so byte 0x82 is entry 3, U+00E9. An entry added or dropped shifts
// the glyph of every byte after it.
constexpr char32_t HIGH_GLYPHS[129] = {
    0x2302,                                                          // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// `byte` must be below 256: neither table is range-checked here, and 0xFF already takes the last
// entry of HIGH_GLYPHS.
constexpr char32_t glyphOf(std::size_t byte) {
  if (byte < 0x20) return LOW_GLYPHS[byte];
  if (byte < 0x7F) return static_cast<char32_t>(byte);
  return HIGH_GLYPHS[byte - 0x7F];
}

// The bytes carry no terminator that readers may count on; `length` says how many are in use, at
// most three from encode.
struct Utf8Glyph {
  char bytes[4] = {};
  std::size_t length = 0;
};

// Covers code points up to U+FFFF, enough for both tables; a higher one would need a four-byte
// form. U+00E9 takes the two-byte branch: 0xC0 | 3 gives 0xC3, 0x80 | 0x29 gives 0xA9.
constexpr Utf8Glyph encode(char32_t cp) {
  Utf8Glyph g;
  auto put = [&g](unsigned value) { g.bytes[g.length++] = static_cast<char>(value); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else {
    // Four bits, then six, then six: U+2302 becomes 0xE2 0x8C 0x82.
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return g;
}

// Lives as long as the program, which is what lets glyphUtf8 hand out views into it.
constexpr std::array<Utf8Glyph, 256> UTF8_GLYPHS = [] {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b)
    table[b] = encode(glyphOf(b));
  return table;
}();

// Every glyph outside ASCII with its byte, sorted by code point for the way back.
constexpr std::size_t NON_ASCII_GLYPHS = 31 + 129;
constexpr std::array<std::pair<char32_t, unsigned char>, NON_ASCII_GLYPHS> BYTE_OF_GLYPH = [] {
  std::array<std::pair<char32_t, unsigned char>, NON_ASCII_GLYPHS> table{};
  std::size_t n = 0;
  // Starts at 1 because byte 0 shares the blank U+0020 with byte 0x20, and the way back must give
  // 0x20. That leaves 31 low bytes and 129 high ones, exactly the size of the table.
  for (std::size_t b = 1; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    table[n++] = {glyphOf(b), static_cast<unsigned char>(b)};
  }
  // Pairs order by code point first, the order that the binary search in cp437FromCodePoint relies
  // on.
  std::sort(table.begin(), table.end());
  return table;
}();

}  // namespace

std::string_view glyphUtf8(unsigned char byte) {
  const Utf8Glyph& g = UTF8_GLYPHS[byte];
  return {g.bytes, g.length};
}

// ASCII is answered directly since the table leaves it out. U+0000 to U+001F and U+007F pass on to
// the search and find nothing: the control bytes are listed under their symbols.
std::optional<unsigned char> cp437FromCodePoint(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<unsigned char>(codePoint);
  // With byte 0, lower than any stored, the probe sorts just before an entry of the same code
  // point, so the search lands on that entry.
  const auto it = std::lower_bound(BYTE_OF_GLYPH.begin(), BYTE_OF_GLYPH.end(),
                                   std::pair<char32_t, unsigned char>{codePoint, 0});
  // The end test comes first, as a code point above the whole table leaves no entry to look at.
  if (it == BYTE_OF_GLYPH.end() || it->first != codePoint) return std::nullopt;
  return it->second;
}

}  // namespace booklist
