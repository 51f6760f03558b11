// The terminal control sequences the screen uses, each on its own line (VT100 / xterm).
#pragma once

#include <string>
#include <string_view>

namespace booklist {

inline constexpr std::string_view CLEAR_WHOLE_SCREEN = "\x1b[2J";  // ED 2: every line, any region
inline constexpr std::string_view CLEAR_LINE = "\x1b[2K";          // EL 2: the cursor's line
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";       // DECTCEM off
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";       // DECTCEM on
inline constexpr std::string_view UNDERLINE_CURSOR = "\x1b[4 q";   // DECSCUSR 4: steady underline
inline constexpr std::string_view BLOCK_CURSOR = "\x1b[2 q";       // DECSCUSR 2: steady block
inline constexpr std::string_view REVERSE_VIDEO = "\x1b[7m";       // SGR 7
inline constexpr std::string_view NORMAL_VIDEO = "\x1b[0m";        // SGR 0: every attribute off
inline constexpr std::string_view LINE_END = "\r\n";  // CR LF; LF on the region's bottom scrolls it

// CUP to a 0-based row and column.
std::string cursorTo(int row, int column);
// DECSTBM over 0-based rows first..last. It homes the cursor, so the cursor is saved and
// restored around it (DECSC / DECRC).
std::string scrollRegion(int first, int last);

}  // namespace booklist
