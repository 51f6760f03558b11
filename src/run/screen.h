// The text screen: a cursor tracked by the program, a text area above the function-key
// line that scrolls by itself, every byte shown as its code-page-437 glyph.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal.h"
#include "printout/print_channel.h"

namespace booklist {

enum class CursorLook { Hidden, Underline, Block };

// Rows and columns count from 0. The text area is rows 0 to textRows() - 1; the last row
// belongs to the function-key line. Output is gathered and reaches the terminal at flush().
// The screen keeps what it drew on the text area, so that it can draw it again after a
// stop or at a new window size.
class Screen final : public ChannelDevice {
 public:
  explicit Screen(Terminal& terminal);

  int width() const override { return width_; }
  // Positions used on the cursor's line: width() when the line is full.
  int column() const override { return column_; }
  // Glyphs at the cursor. A byte written on a full line first moves to the next line.
  void sendBytes(std::string_view bytes) override;
  // To the start of the next line; on the text area's bottom line the area scrolls.
  void endLine() override;

  // Output of standard streams shown on the screen: CR to the line's start, LF a line
  // end, every other byte its glyph.
  void sendStreamBytes(std::string_view bytes);

  // Blanks every line, redraws the function-key line, cursor to the top left.
  void clear();
  void toggleFunctionKeyLine();

  int row() const { return row_; }
  int textRows() const { return height_ - 1; }
  // Lines scrolled off so far, for callers that keep positions across scrolling.
  long scrolledLines() const { return scrolled_; }
  // A full line: the cursor goes to the start of the next line now.
  void settleWrap();
  // Cursor to a place in the text area; a row below it scrolls the area to reach it, a row
  // above it is taken as the top row.
  void moveTo(int row, int column);
  // Rows first to last - 1 go on in the next row (one line across a wrap), for a new
  // layout at another width.
  void joinRows(int first, int last);

  // The screen drawn anew at `size`, from what it holds: everything after the cursor is
  // dropped, the lines of the text area are wrapped again at the new width, and when they
  // no longer fit, the oldest leave at the top so that the cursor's line stays in sight
  // (a later, larger window shows them again, unless the text area scrolled meanwhile).
  // The scroll region, the function-key line and the cursor's look are set again.
  void redraw(ScreenSize size);

  void setCursorLook(CursorLook look);
  void flush();

 private:
  struct Row {
    std::string bytes;   // the bytes shown, each one glyph
    bool wraps = false;  // the line goes on in the next row
  };

  void drawFunctionKeyLine();
  void putCursor();
  void put(char c);
  void scrollUp();

  Terminal& terminal_;
  int width_;
  int height_;
  int row_ = 0;
  int column_ = 0;
  long scrolled_ = 0;
  bool functionKeyLineShown_ = false;
  CursorLook look_ = CursorLook::Hidden;
  std::vector<Row> rows_;  // the text area as drawn
  // Lines a redraw had no room for, oldest first: a larger window shows them again.
  std::vector<std::string> above_;
  std::string pending_;
};

}  // namespace booklist
