// The screen's bytes: the scroll region, clearing, the wrap of a full line, scrolling of
// the text area, glyphs, the function-key line.
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "host/terminal/terminal_fake.h"

namespace booklist {
namespace {

using testkit::FakeTerminal;
using testkit::RESIZE_BURST;
using testkit::ScreenModel;

TEST(Screen, SetsTheTextAreaAsScrollRegionAndHidesTheCursor) {
  FakeTerminal terminal;
  Screen screen(terminal);
  screen.flush();
  EXPECT_EQ(terminal.screenBytes,
            "\x1b[?25l\x1b"
            "7\x1b[1;24r\x1b"
            "8");
  EXPECT_EQ(screen.textRows(), 24);
}

// The cursor's shape is sent only while the terminal allows it (it can be given back); until
// then the cursor is only shown and hidden, and the shape follows once it is allowed.
TEST(Screen, TheCursorsShapeOnlyWhereItCanBeGivenBack) {
  FakeTerminal terminal;
  terminal.shapeAllowed = false;
  Screen screen(terminal);
  screen.flush();
  terminal.screenBytes.clear();
  screen.setCursorLook(CursorLook::Underline);
  screen.setCursorLook(CursorLook::Block);
  screen.flush();
  EXPECT_EQ(terminal.screenBytes, "\x1b[?25h");
  EXPECT_EQ(terminal.shapings, 0);
  terminal.shapeAllowed = true;  // the terminal's style has been reported
  terminal.screenBytes.clear();
  screen.setCursorLook(CursorLook::Block);
  screen.setCursorLook(CursorLook::Block);
  screen.setCursorLook(CursorLook::Hidden);
  screen.flush();
  EXPECT_EQ(terminal.screenBytes, "\x1b[2 q\x1b[?25h\x1b[?25l");
  EXPECT_EQ(terminal.shapings, 1);
}

TEST(Screen, WithoutAScreenNothingIsWritten) {
  FakeTerminal terminal;
  terminal.screen = false;
  Console console(terminal);
  console.clearScreen();
  console.writeLine("TEXT");
  EXPECT_EQ(terminal.screenBytes, "");
}

TEST(Screen, ClearBlanksEverythingAndHomesTheCursor) {
  FakeTerminal terminal;
  Console console(terminal);
  console.flush();
  terminal.screenBytes.clear();
  console.clearScreen();
  console.flush();
  EXPECT_EQ(terminal.screenBytes, "\x1b[2J\x1b[25;1H\x1b[2K\x1b[1;1H");
}

TEST(Screen, AFullLineWrapsOnlyWhenAnotherCharacterComes) {
  const std::string eighty(80, 'A');
  struct Case {
    std::string text;
    std::string bytes;
    int rowAfter;
  } cases[] = {
      {eighty, eighty + "\r\n", 1},
      {eighty + "B", eighty + "\r\nB\r\n", 2},
      {"", "\r\n", 1},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    Screen screen(terminal);
    PrintChannel channel(screen);
    screen.flush();
    terminal.screenBytes.clear();
    channel.printText(c.text, ItemEnd::EndLine);
    screen.flush();
    EXPECT_EQ(terminal.screenBytes, c.bytes) << c.text.size() << " characters";
    EXPECT_EQ(screen.row(), c.rowAfter) << c.text.size() << " characters";
  }
}

TEST(Screen, ALineEndOnTheBottomLineScrollsTheTextAreaOnly) {
  FakeTerminal terminal;
  Console console(terminal);
  console.clearScreen();
  const std::string ctrlT = "\x14";
  terminal.keyBursts = {ctrlT + "\r"};
  console.readTypedLine();  // shows the function-key line
  console.writeLine("");
  for (int i = 0; i < 30; ++i)
    console.writeLine("LINE " + std::to_string(i));
  console.flush();
  ScreenModel model(80, 25);
  model.feed(terminal.screenBytes);
  EXPECT_EQ(model.line(0), "LINE 7");
  EXPECT_EQ(model.line(22), "LINE 29");
  EXPECT_EQ(model.line(23), "");
  EXPECT_EQ(model.row, 23);
  EXPECT_EQ(model.line(24).substr(0, 1), "1");
}

TEST(Screen, EveryByteIsShownAsItsGlyph) {
  FakeTerminal terminal;
  Screen screen(terminal);
  screen.flush();
  terminal.screenBytes.clear();
  screen.sendBytes("A\x01\x1b\x82\x07\x0d\x0a");
  screen.flush();
  EXPECT_EQ(terminal.screenBytes, "A\u263A\u2190\u00E9\u2022\u266A\u25D9");
  EXPECT_EQ(screen.column(), 7);
}

TEST(Screen, StreamBytesTreatCrAndLfAsLineEnds) {
  FakeTerminal terminal;
  Screen screen(terminal);
  screen.flush();
  terminal.screenBytes.clear();
  screen.sendStreamBytes("AB\r\nC\x01");
  screen.flush();
  EXPECT_EQ(terminal.screenBytes, "AB\r\r\nC\u263A");
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 2);
}

TEST(Screen, FunctionKeyLineShowsNumberedEmptyLabelsAndSurvivesClearing) {
  FakeTerminal terminal;
  Screen screen(terminal);
  screen.toggleFunctionKeyLine();
  screen.clear();
  screen.flush();
  ScreenModel model(80, 25);
  model.feed(terminal.screenBytes);
  EXPECT_EQ(model.line(24),
            "1       2       3       4       5       6       7       8       9 "
            "      10");
  EXPECT_EQ(model.row, 0);
  EXPECT_EQ(model.column, 0);
  // Reverse video ends in the form every terminal knows.
  EXPECT_NE(terminal.screenBytes.find("\x1b[7m      \x1b[0m"), std::string::npos);
  EXPECT_EQ(terminal.screenBytes.find("\x1b[27m"), std::string::npos);
  screen.toggleFunctionKeyLine();
  screen.flush();
  ScreenModel hidden(80, 25);
  hidden.feed(terminal.screenBytes);
  EXPECT_EQ(hidden.line(24), "");
}

TEST(Screen, MovingBelowTheTextAreaScrollsIt) {
  FakeTerminal terminal;
  Screen screen(terminal);
  screen.moveTo(26, 5);
  EXPECT_EQ(screen.row(), 23);
  EXPECT_EQ(screen.column(), 5);
  EXPECT_EQ(screen.scrolledLines(), 3);
}

// A resize while a long line is typed: the earlier lines and the prompt wrap at the new
// width, the typed line goes on right after the prompt, and what is typed next lands there.
TEST(Screen, AResizeLaysTheLinesOutAgainAndTheTypedLineFollows) {
  FakeTerminal terminal;
  Console console(terminal);
  console.clearScreen();
  console.writeLine(std::string(50, 'A'));
  const std::string prompt = "PROMPT ? ";
  terminal.keyBursts = {std::string(40, 'x'), RESIZE_BURST, "yz\r"};
  terminal.resizes = {{30, 6}};
  console.writeOutput(prompt);
  EXPECT_EQ(console.readTypedLine(), std::string(40, 'x') + "yz");
  ScreenModel model(30, 6);
  model.feed(terminal.screenBytes.substr(terminal.screenBytes.rfind("\x1b[2J")));
  // Rows: A x 30, A x 20, PROMPT ? and 21 x, 19 x and yz; the cursor after z.
  EXPECT_EQ(model.line(0), std::string(30, 'A'));
  EXPECT_EQ(model.line(1), std::string(20, 'A'));
  EXPECT_EQ(model.line(2), prompt + std::string(21, 'x'));
  EXPECT_EQ(model.line(3), std::string(19, 'x') + "yz");
  EXPECT_EQ(model.row, 3);
  EXPECT_EQ(model.column, 21);
}

// A typed line taller than the text area: the rows that left at the top are kept, Home
// brings the line's start back into sight and the key typed there lands on it.
TEST(Screen, TheTextAreaFollowsTheCursorBackOntoATypedLineTallerThanIt) {
  FakeTerminal terminal;
  terminal.size = {20, 4};
  Console console(terminal);
  console.clearScreen();
  console.writeLine("EARLIER");
  console.writeOutput("P ? ");
  terminal.keyBursts = {std::string(70, 'x'), "\x1b[H", "Z", "\r"};
  EXPECT_EQ(console.readTypedLine(), "Z" + std::string(69, 'x'));
  ScreenModel model(20, 4);
  model.feed(terminal.screenBytes);
  EXPECT_EQ(model.line(0), "P ? Z" + std::string(15, 'x'));
  EXPECT_EQ(model.line(1), std::string(20, 'x'));
  EXPECT_EQ(model.line(2), std::string(20, 'x'));
  EXPECT_EQ(model.row, 0);
  EXPECT_EQ(model.column, 5);
}

}  // namespace
}  // namespace booklist
