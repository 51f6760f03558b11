// The screen's cursor tracking, wrap, scrolling and function-key line.
#include "run/screen.h"

#include <algorithm>

#include "text/cp437.h"
#include "run/terminal_codes.h"

namespace booklist {

namespace {

constexpr int FUNCTION_KEY_COUNT = 10;
constexpr int FUNCTION_KEY_SLOT = 8;  // the key's number, its label, one blank

}  // namespace

Screen::Screen(Terminal& terminal) : terminal_(terminal) {
  const ScreenSize size = terminal.screenSize();
  width_ = std::clamp(size.width, 1, MAX_SCREEN_WIDTH);
  height_ = std::max(size.height, 2);
  rows_.resize(static_cast<std::size_t>(textRows()));
  if (terminal_.hasScreen()) {
    pending_ += HIDE_CURSOR;
    pending_ += scrollRegion(0, textRows() - 1);
  }
}

void Screen::sendBytes(std::string_view bytes) {
  for (const char c : bytes) {
    if (column_ >= width_) {
      endLine();
      joinRows(row_ - 1, row_);
    }
    pending_ += glyphUtf8(static_cast<unsigned char>(c));
    put(c);
    ++column_;
  }
}

void Screen::put(char c) {
  std::string& row = rows_[static_cast<std::size_t>(row_)].bytes;
  const auto at = static_cast<std::size_t>(column_);
  if (row.size() <= at) row.resize(at + 1, ' ');
  row[at] = c;
}

void Screen::scrollUp() {
  above_.clear();  // the line that leaves now comes between them and the text area
  rows_.erase(rows_.begin());
  rows_.emplace_back();
  ++scrolled_;
}

void Screen::endLine() {
  pending_ += LINE_END;
  rows_[static_cast<std::size_t>(row_)].wraps = false;
  if (row_ >= textRows() - 1) {
    row_ = textRows() - 1;
    scrollUp();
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
  rows_.assign(rows_.size(), Row{});
  above_.clear();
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
    for (int i = bottom; i < row; ++i)
      scrollUp();
    row = bottom;
  }
  row_ = row;
  column_ = std::clamp(column, 0, width_);
  putCursor();
}

void Screen::joinRows(int first, int last) {
  for (int row = std::max(first, 0); row < std::min(last, textRows()); ++row) {
    Row& joined = rows_[static_cast<std::size_t>(row)];
    joined.bytes.resize(static_cast<std::size_t>(width_), ' ');
    joined.wraps = true;
  }
}

void Screen::redraw(ScreenSize size) {
  // The lines as they were written, the cursor at an offset in the last one.
  rows_[static_cast<std::size_t>(row_)].bytes.resize(std::min(
      rows_[static_cast<std::size_t>(row_)].bytes.size(), static_cast<std::size_t>(column_)));
  // Lines that an earlier, smaller window had no room for come back first.
  std::vector<std::string> lines = std::move(above_);
  above_.clear();
  lines.emplace_back();
  for (int row = 0; row <= row_; ++row) {
    const Row& drawn = rows_[static_cast<std::size_t>(row)];
    lines.back() += drawn.bytes;
    if (row < row_ && !drawn.wraps) lines.emplace_back();
  }
  const std::size_t cursorOffset = lines.back().size() + static_cast<std::size_t>(column_) -
                                   rows_[static_cast<std::size_t>(row_)].bytes.size();
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
  }

  width_ = std::clamp(size.width, 1, MAX_SCREEN_WIDTH);
  height_ = std::max(size.height, 2);
  const auto width = static_cast<std::size_t>(width_);
  const auto rows = static_cast<std::size_t>(textRows());
  const auto rowsOf = [&](std::size_t length) {
    return length == 0 ? std::size_t{1} : (length + width - 1) / width;
  };
  // The cursor's line holds the cursor's offset; on a full last row the cursor stays at
  // its end, as it does after writing.
  const std::size_t cursorLineRows = rowsOf(std::max(lines.back().size(), cursorOffset));
  const bool atRowEnd = cursorOffset > 0 && cursorOffset % width == 0;
  const std::size_t cursorRowInLine = atRowEnd ? cursorOffset / width - 1 : cursorOffset / width;
  // Whole lines leave at the top, the oldest first, until the cursor's row is in sight.
  std::size_t first = 0;
  std::size_t above = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    above += rowsOf(lines[i].size());
  while (first + 1 < lines.size() && above + cursorRowInLine >= rows) {
    above -= rowsOf(lines[first].size());
    above_.push_back(std::move(lines[first]));
    ++first;
  }
  std::vector<Row> laidOut;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t rowCount = i + 1 == lines.size() ? cursorLineRows : rowsOf(line.size());
    for (std::size_t r = 0; r < rowCount; ++r) {
      Row row;
      if (r * width < line.size()) row.bytes = line.substr(r * width, width);
      row.wraps = r + 1 < rowCount;
      laidOut.push_back(std::move(row));
    }
  }
  // A cursor's line taller than the text area keeps its rows up to the cursor.
  std::size_t cursorAt = above + cursorRowInLine;
  const std::size_t cut = cursorAt >= rows ? cursorAt + 1 - rows : 0;
  laidOut.erase(laidOut.begin(), laidOut.begin() + static_cast<long>(cut));
  cursorAt -= cut;
  laidOut.resize(rows);
  rows_ = std::move(laidOut);
  row_ = static_cast<int>(cursorAt);
  column_ = atRowEnd ? width_ : static_cast<int>(cursorOffset % width);

  const CursorLook look = look_;
  pending_ += HIDE_CURSOR;
  look_ = CursorLook::Hidden;
  pending_ += CLEAR_WHOLE_SCREEN;
  pending_ += scrollRegion(0, textRows() - 1);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].bytes.empty()) continue;
    pending_ += cursorTo(static_cast<int>(row), 0);
    for (const char c : rows_[row].bytes)
      pending_ += glyphUtf8(static_cast<unsigned char>(c));
  }
  drawFunctionKeyLine();
  setCursorLook(look);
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
