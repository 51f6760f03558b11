// The screen's cursor tracking, wrap, scrolling and function-key line.
#include "run/screen.h"

#include <algorithm>

#include "host/cp437.h"
#include "host/terminal_codes.h"

namespace booklist {

namespace {

constexpr int FUNCTION_KEY_COUNT = 10;
constexpr int FUNCTION_KEY_SLOT = 8;  // the key's number, its label, one blank

}  // namespace

Screen::Screen(Terminal& terminal) : terminal_(terminal) {
  const ScreenSize size = terminal.screenSize();
  width_ = std::clamp(size.width, 1, MAX_SCREEN_WIDTH);
  height_ = std::max(size.height, 2);
  if (terminal_.hasScreen()) {
    pending_ += HIDE_CURSOR;
    pending_ += scrollRegion(0, textRows() - 1);
    flush();
  }
}

void Screen::sendBytes(std::string_view bytes) {
  for (const char c : bytes) {
    if (column_ >= width_) endLine();
    pending_ += glyphUtf8(static_cast<unsigned char>(c));
    ++column_;
  }
}

void Screen::endLine() {
  pending_ += LINE_END;
  if (row_ >= textRows() - 1) {
    row_ = textRows() - 1;
    ++scrolled_;
  } else {
    ++row_;
  }
  column_ = 0;
}

void Screen::sendStreamBytes(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\r') {
      pending_ += '\r';
      column_ = 0;
    } else if (c == '\n') {
      endLine();
    } else {
      sendBytes(std::string_view(&c, 1));
    }
  }
}

void Screen::clear() {
  pending_ += CLEAR_WHOLE_SCREEN;
  row_ = 0;
  column_ = 0;
  drawFunctionKeyLine();
}

void Screen::toggleFunctionKeyLine() {
  functionKeyLineShown_ = !functionKeyLineShown_;
  drawFunctionKeyLine();
}

void Screen::settleWrap() {
  if (column_ >= width_) endLine();
}

void Screen::moveTo(int row, int column) {
  row = std::max(row, 0);
  const int bottom = textRows() - 1;
  if (row > bottom) {
    // Line feeds on the bottom line of the text area scroll it.
    pending_ += cursorTo(bottom, 0);
    pending_.append(static_cast<std::size_t>(row - bottom), '\n');
    scrolled_ += row - bottom;
    row = bottom;
  }
  row_ = row;
  column_ = std::clamp(column, 0, width_);
  putCursor();
}

void Screen::setCursorLook(CursorLook look) {
  if (look == look_) return;
  look_ = look;
  switch (look) {
    case CursorLook::Hidden:
      pending_ += HIDE_CURSOR;
      break;
    case CursorLook::Underline:
      pending_ += UNDERLINE_CURSOR;
      pending_ += SHOW_CURSOR;
      break;
    case CursorLook::Block:
      pending_ += BLOCK_CURSOR;
      pending_ += SHOW_CURSOR;
      break;
  }
}

void Screen::flush() {
  if (pending_.empty()) return;
  terminal_.writeScreen(pending_);
  pending_.clear();
}

// The keys' numbers with their labels in reverse video; every label is empty. The
// screen's last position is never written, so that nothing can wrap or scroll there.
void Screen::drawFunctionKeyLine() {
  pending_ += cursorTo(height_ - 1, 0);
  pending_ += CLEAR_LINE;
  if (functionKeyLineShown_) {
    int used = 0;
    for (int key = 1; key <= FUNCTION_KEY_COUNT; ++key) {
      const std::string number = std::to_string(key);
      const int label = FUNCTION_KEY_SLOT - 1 - static_cast<int>(number.size());
      if (used + static_cast<int>(number.size()) + label > width_ - 1) break;
      pending_ += number;
      pending_ += REVERSE_VIDEO;
      pending_.append(static_cast<std::size_t>(label), ' ');
      pending_ += NORMAL_VIDEO;
      used += FUNCTION_KEY_SLOT - 1;
      if (used + 1 > width_ - 1) break;
      pending_ += ' ';
      ++used;
    }
  }
  putCursor();
}

void Screen::putCursor() {
  pending_ += cursorTo(row_, std::min(column_, width_ - 1));
}

}  // namespace booklist
