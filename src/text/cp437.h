// The code-page-437 glyphs that the screen shows for every byte, as UTF-8, and the way
// back from a typed Unicode character to its byte.
#pragma once

#include <optional>
#include <string_view>

namespace booklist {

// The UTF-8 of the glyph of `byte`: ASCII 0x20 to 0x7E as themselves, the symbols of the
// control codes (0x01 U+263A, 0x1B U+2190, 0x7F U+2302, ...), and the accented letters,
// box drawing and Greek of 0x80 to 0xFF. 0x00 is shown as a blank. Never a control
// character, so nothing written through it acts on the terminal.
std::string_view glyphUtf8(unsigned char byte);

// The byte whose glyph `codePoint` is; empty when no byte has that glyph. U+0020 is 0x20,
// not 0x00.
std::optional<unsigned char> cp437FromCodePoint(char32_t codePoint);

}  // namespace booklist
