// The text screen: a cursor tracked by the program, a text area above the function-key
// line that scrolls by itself, every byte shown as its code-page-437 glyph.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/terminal.h"
#include "printout/print_channel.h"

namespace booklist {

enum class CursorLook { Hidden, Underline, Block };

// Rows and columns count from 0. The window's last row belongs to the function-key line
// (a window of one row has none), the rows above it are the text area. Output is gathered
// and reaches the terminal at flush(). The screen keeps what it drew, so that it can draw it
// again after a stop or at a new window size: the rows it holds are numbered from the oldest
// kept, and the text area shows textRows() of them. Rows above the text area are kept until
// the area scrolls while no line is being typed; rows below it exist only when the cursor
// moved up onto a row of the typed line that had left at the top.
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

  // The cursor's row among the rows held.
  int row() const { return row_; }
  int textRows() const { return height_ >= 2 ? height_ - 1 : 1; }
  // Rows given up so far, for callers that keep positions across scrolling.
  long scrolledLines() const { return scrolled_; }
  // While a line is typed, rows that leave the text area at the top are kept, so that the
  // cursor can go back onto them and a larger window shows them again.
  void keepRows(bool keep) { keep_ = keep; }
  // A full row: the cursor goes on to the start of the next row now, the line going on there.
  void settleWrap();
  // Cursor to a held row and column: a row below the text area scrolls the area to reach it,
  // a row above it becomes the area's top row (the area drawn anew), a row before the
  // first held is taken as that one.
  void moveTo(int row, int column);
  // Rows first to last - 1 go on in the next row (one line across a wrap), for a new
  // layout at another width.
  void joinRows(int first, int last);

  // The screen drawn anew at `size`, from what it holds: everything from the held row and
  // column `row`, `column` on is dropped and the cursor goes there, the lines are wrapped
  // again at the new width, and when they no longer fit, the oldest leave the text area at
  // the top so that the cursor's row stays in sight (they stay held: a later, larger window
  // shows them again, unless the text area scrolled meanwhile). The scroll region, the
  // function-key line and the cursor's look are set again.
  void redraw(ScreenSize size, int row, int column);

  void setCursorLook(CursorLook look);
  void flush();

 private:
  struct Row {
    std::string bytes;   // the bytes shown, each one glyph
    bool wraps = false;  // the line goes on in the next row
  };

  // The lines as they were written, a line across a wrap made one again, up to a cut;
  // the cursor at an offset in the last one.
  struct WrittenLines {
    std::vector<std::string> lines;
    std::size_t cursorOffset = 0;
  };

  // The parts of redraw: the held lines up to the cut, laid out again at the width and
  // height, then drawn.
  WrittenLines cutAt(int row, int column);
  void layOut(const WrittenLines& written);
  void drawAll();

  void drawFunctionKeyLine();
  void putCursor();
  void put(char c);
  int scrollView();
  void drawRow(int row);
  std::string regionCode() const;

  Terminal& terminal_;
  int width_;
  int height_;
  int top_ = 0;  // the held row shown on the text area's first row
  int row_ = 0;
  int column_ = 0;
  long scrolled_ = 0;
  bool keep_ = false;
  bool functionKeyLineShown_ = false;
  CursorLook look_ = CursorLook::Hidden;
  bool shaped_ = false;    // look_'s shape has been sent, not only its visibility
  std::vector<Row> rows_;  // the rows held, at least up to the text area's last
  std::string pending_;
};

}  // namespace booklist
