// The screen's cursor tracking, wrap, scrolling and function-key line.
#include "console/screen.h"

#include <algorithm>

#include "console/terminal_codes.h"
#include "text/cp437.h"

namespace booklist {

namespace {

constexpr int FUNCTION_KEY_COUNT = 10;
constexpr int FUNCTION_KEY_SLOT = 8;  // the key's number, its label, one blank

}  // namespace

Screen::Screen(Terminal& terminal) : terminal_(terminal) {
  const ScreenSize size = terminal.screenSize();
  width_ = std::clamp(size.width, 1, MAX_SCREEN_WIDTH);
  height_ = std::max(size.height, 1);
  rows_.resize(static_cast<std::size_t>(textRows()));
  if (terminal_.hasScreen()) {
    pending_ += HIDE_CURSOR;
    pending_ += regionCode();
  }
}

// The text area as scroll region. A text area of one row scrolls by being drawn anew, so
// the region is then the whole window (none can be set on a window of one row).
std::string Screen::regionCode() const {
  if (height_ >= 3) return scrollRegion(0, textRows() - 1);
  if (height_ == 2) return scrollRegion(0, 1);
  return {};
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

// One row more at the text area's bottom, the terminal's cursor on that row: a line feed
// there scrolls the area, and a held row that comes into sight is drawn. The rows above
// the area are given up unless a line is being typed. Returns how many were given up.
int Screen::scrollView() {
  ++top_;
  const auto needed = static_cast<std::size_t>(top_ + textRows());
  if (rows_.size() < needed) rows_.resize(needed);
  const int bottom = textRows() - 1;
  if (textRows() >= 2) pending_ += '\n';
  if (textRows() < 2 || !rows_[static_cast<std::size_t>(top_ + bottom)].bytes.empty()) {
    drawRow(bottom);
    pending_ += cursorTo(bottom, 0);
  }
  if (keep_) return 0;
  const int dropped = top_;
  rows_.erase(rows_.begin(), rows_.begin() + dropped);
  scrolled_ += dropped;
  row_ = std::max(row_ - dropped, 0);
  top_ = 0;
  return dropped;
}

// The text area's row `row` drawn from the held row shown there.
void Screen::drawRow(int row) {
  pending_ += cursorTo(row, 0);
  pending_ += CLEAR_LINE;
  for (const char c : rows_[static_cast<std::size_t>(top_ + row)].bytes)
    pending_ += glyphUtf8(static_cast<unsigned char>(c));
}

void Screen::endLine() {
  rows_[static_cast<std::size_t>(row_)].wraps = false;
  column_ = 0;
  if (row_ - top_ >= textRows() - 1) {
    pending_ += '\r';
    ++row_;
    scrollView();
  } else {
    pending_ += LINE_END;
    ++row_;
  }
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
  top_ = 0;
  row_ = 0;
  column_ = 0;
  rows_.assign(static_cast<std::size_t>(textRows()), Row{});
  drawFunctionKeyLine();
}

void Screen::toggleFunctionKeyLine() {
  functionKeyLineShown_ = !functionKeyLineShown_;
  drawFunctionKeyLine();
}

void Screen::settleWrap() {
  if (column_ < width_) return;
  endLine();
  joinRows(row_ - 1, row_);
}

void Screen::moveTo(int row, int column) {
  row = std::max(row, 0);
  if (row < top_) {
    top_ = row;
    for (int shown = 0; shown < textRows(); ++shown)
      drawRow(shown);
  } else if (row > top_ + textRows() - 1) {
    pending_ += cursorTo(textRows() - 1, 0);
    while (row > top_ + textRows() - 1)
      row -= scrollView();
  }
  row_ = row;
  column_ = std::clamp(column, 0, width_);
  putCursor();
}

void Screen::joinRows(int first, int last) {
  for (int row = std::max(first, 0); row < std::min(last, static_cast<int>(rows_.size())); ++row) {
    Row& joined = rows_[static_cast<std::size_t>(row)];
    joined.bytes.resize(static_cast<std::size_t>(width_), ' ');
    joined.wraps = true;
  }
}

void Screen::redraw(ScreenSize size, int row, int column) {
  const WrittenLines written = cutAt(row, column);
  width_ = std::clamp(size.width, 1, MAX_SCREEN_WIDTH);
  height_ = std::max(size.height, 1);
  layOut(written);
  drawAll();
}

Screen::WrittenLines Screen::cutAt(int row, int column) {
  row = std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
  rows_.resize(static_cast<std::size_t>(row) + 1);
  std::string& cutRow = rows_.back().bytes;
  cutRow.resize(std::min(cutRow.size(), static_cast<std::size_t>(std::max(column, 0))));
  WrittenLines written{std::vector<std::string>(1)};
  std::vector<std::string>& lines = written.lines;
  for (const Row& drawn : rows_) {
    if (&drawn == &rows_.back())
      written.cursorOffset = lines.back().size() + static_cast<std::size_t>(column);
    lines.back() += drawn.bytes;
    if (&drawn != &rows_.back() && !drawn.wraps) lines.emplace_back();
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
  }
  return written;
}

void Screen::layOut(const WrittenLines& written) {
  const std::vector<std::string>& lines = written.lines;
  const std::size_t cursorOffset = written.cursorOffset;
  const auto width = static_cast<std::size_t>(width_);
  const auto shown = static_cast<std::size_t>(textRows());
  const auto rowsOf = [&](std::size_t length) {
    return length == 0 ? std::size_t{1} : (length + width - 1) / width;
  };
  // The cursor's line holds the cursor's offset; on a full last row the cursor stays at
  // its end, as it does after writing.
  const std::size_t cursorLineRows = rowsOf(std::max(lines.back().size(), cursorOffset));
  const bool atRowEnd = cursorOffset > 0 && cursorOffset % width == 0;
  const std::size_t cursorRowInLine = atRowEnd ? cursorOffset / width - 1 : cursorOffset / width;
  std::vector<Row> laidOut;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t rowCount = i + 1 == lines.size() ? cursorLineRows : rowsOf(line.size());
    for (std::size_t r = 0; r < rowCount; ++r) {
      Row laid;
      if (r * width < line.size()) laid.bytes = line.substr(r * width, width);
      laid.wraps = r + 1 < rowCount;
      laidOut.push_back(std::move(laid));
    }
  }
  const std::size_t cursorAt = laidOut.size() - cursorLineRows + cursorRowInLine;
  // Whole lines leave at the top, the oldest first, until the cursor's row is in sight; a
  // cursor's line taller than the text area shows its rows up to the cursor's.
  std::size_t top = 0;
  for (std::size_t i = 0; i + 1 < lines.size() && cursorAt - top >= shown; ++i)
    top += rowsOf(lines[i].size());
  if (cursorAt - top >= shown) top = cursorAt + 1 - shown;
  laidOut.resize(std::max(laidOut.size(), top + shown));
  rows_ = std::move(laidOut);
  top_ = static_cast<int>(top);
  row_ = static_cast<int>(cursorAt);
  column_ = atRowEnd ? width_ : static_cast<int>(cursorOffset % width);
}

// The whole screen drawn with the cursor hidden, its look set again at the end.
void Screen::drawAll() {
  const CursorLook look = look_;
  pending_ += HIDE_CURSOR;
  look_ = CursorLook::Hidden;
  pending_ += CLEAR_WHOLE_SCREEN;
  pending_ += regionCode();
  for (int r = 0; r < textRows(); ++r) {
    if (rows_[static_cast<std::size_t>(top_ + r)].bytes.empty()) continue;
    pending_ += cursorTo(r, 0);
    for (const char c : rows_[static_cast<std::size_t>(top_ + r)].bytes)
      pending_ += glyphUtf8(static_cast<unsigned char>(c));
  }
  drawFunctionKeyLine();
  setCursorLook(look);
}

// The shape only where the terminal says it can be given back; the cursor is shown either
// way. A shape allowed later (the terminal's answer came) is sent at the next call.
void Screen::setCursorLook(CursorLook look) {
  const bool shape = look != CursorLook::Hidden && terminal_.canShapeCursor();
  if (look == look_ && (!shape || shaped_)) return;
  const bool shown = look_ != CursorLook::Hidden;
  look_ = look;
  shaped_ = shape;
  if (look == CursorLook::Hidden) {
    pending_ += HIDE_CURSOR;
    return;
  }
  if (shape) {
    pending_ += look == CursorLook::Block ? BLOCK_CURSOR : UNDERLINE_CURSOR;
    terminal_.cursorShaped();
  }
  if (!shown || shape) pending_ += SHOW_CURSOR;
}

void Screen::flush() {
  if (pending_.empty()) return;
  terminal_.writeScreen(pending_);
  pending_.clear();
}

// The keys' numbers with their labels in reverse video; every label is empty. The
// screen's last position is never written, so that nothing can wrap or scroll there.
void Screen::drawFunctionKeyLine() {
  if (height_ < 2) {
    putCursor();
    return;
  }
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
  pending_ += cursorTo(row_ - top_, std::min(column_, width_ - 1));
}

}  // namespace booklist
