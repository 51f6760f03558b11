// The console dialogue on a recording terminal: questions, the typed line on the screen,
// Redo from start, the break, and redirected standard input and output.
#include "console/console.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "host/terminal/terminal_fake.h"
#include "support/raised_error.h"

namespace booklist {
namespace {

using testkit::FakeTerminal;
using testkit::INTERRUPT_BURST;
using testkit::raisedEnd;
using testkit::ScreenModel;

// Replays the bytes recorded in screenBytes into a fresh model of the terminal's size, so the
// result is the final picture, not a list of writes. A test that clears screenBytes first loses
// the earlier bytes from the replay, so such tests search the raw bytes instead.
ScreenModel shown(const FakeTerminal& terminal) {
  ScreenModel model(terminal.size.width, terminal.size.height);
  model.feed(terminal.screenBytes);
  return model;
}

// The answer comes in three bursts and is joined until Enter. askText itself adds "? " to the
// prompt and ends the line, so the cursor is left hidden at the start of row 1. With standard
// output on the console, the dialogue goes to the screen and outputBytes stays empty.
TEST(Console, AskTextShowsPromptAndAnswerAndEndsTheLine) {
  FakeTerminal terminal;
  terminal.keyBursts = {"19", "87", "\r"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("WHAT YEAR PLEASE "), "1987");
  const ScreenModel model = shown(terminal);
  EXPECT_EQ(model.line(0), "WHAT YEAR PLEASE ? 1987");
  EXPECT_EQ(model.row, 1);
  EXPECT_EQ(model.column, 0);
  EXPECT_FALSE(model.cursorShown);
  EXPECT_EQ(terminal.outputBytes, "");
}

TEST(Console, TheCursorShowsOnlyWhileWaitingWithTheModesShape) {
  FakeTerminal terminal;
  terminal.keyBursts = {"A", "\x12", "B", "\r"};  // Ctrl+R: insert mode
  Console console(terminal);
  // Drops what was recorded during construction, so that the searches below see what was sent from
  // the read onwards.
  terminal.screenBytes.clear();
  console.readTypedLine();
  const std::string& bytes = terminal.screenBytes;
  EXPECT_NE(bytes.find("\x1b[4 q\x1b[?25h"), std::string::npos);  // underline first
  EXPECT_NE(bytes.find("\x1b[2 q\x1b[?25h"), std::string::npos);  // block in insert mode
  // The last cursor switch must be the hiding one, with nothing after it but a move. Positions in
  // escape sequences count from 1, so 1;3 is the place just after "AB". Unlike askText,
  // readTypedLine leaves the cursor there and does not end the line.
  EXPECT_EQ(bytes.substr(bytes.rfind("\x1b[?25")), "\x1b[?25l\x1b[1;3H");
}

// "Q ? " takes 4 of the 80 columns, so 76 of the 100 characters fit on row 0 and 24 wrap to row 1.
// Enter then moves on to row 2.
TEST(Console, ALongAnswerRunsOverTwoScreenLines) {
  FakeTerminal terminal;
  const std::string answer(100, 'x');
  terminal.keyBursts = {answer.substr(0, 16), answer.substr(16), "\r"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("Q "), answer);
  const ScreenModel model = shown(terminal);
  EXPECT_EQ(model.line(0), "Q ? " + std::string(76, 'x'));
  EXPECT_EQ(model.line(1), std::string(24, 'x'));
  EXPECT_EQ(model.row, 2);
}

// Home puts the cursor back on row 0, at the start of the answer. Enter ends the line from there
// and not from the answer's end, so NEXT lands on row 1 and covers the first 4 of the 24 wrapped
// characters, leaving 20.
TEST(Console, OutputGoesOnFromWhereTheCursorWasAtEnter) {
  FakeTerminal terminal;
  terminal.keyBursts = {std::string(100, 'x'), "\x1b[H", "\r"};  // Home, then Enter
  Console console(terminal);
  console.clearScreen();
  console.askText("Q ");
  console.writeLine("NEXT");
  console.flush();
  const ScreenModel model = shown(terminal);
  EXPECT_EQ(model.line(1), "NEXT" + std::string(20, 'x'));
  EXPECT_EQ(model.row, 2);
}

TEST(Console, TheCursorCrossesLineStartsBothWays) {
  FakeTerminal terminal;
  // 76 characters fill the first screen line after "Q ? "; Left from the next line's
  // start goes to the last column above.
  terminal.keyBursts = {std::string(77, 'x'), "\x1b[D", "\x1b[D"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(raisedEnd([&] { console.askText("Q "); }), RunEnd::Kind::ERROR);  // the keys run out
  const ScreenModel model = shown(terminal);
  // The 77th character stands at row 1, column 0, with the cursor after it in column 1. The first
  // Left reaches column 0, the second crosses to row 0, column 79. No Enter is sent, because a
  // line end would move the cursor away from the place under test.
  EXPECT_EQ(model.row, 0);
  EXPECT_EQ(model.column, 79);
}

TEST(Console, BackspaceRedrawsFromTheChangeAndBlanksTheLostCharacter) {
  FakeTerminal terminal;
  terminal.keyBursts = {"ABCD", "\x1b[D", "\x1b[D", "\x08", "\r"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("Q "), "ACD");
  // A stands in column 4 counted from 0, and two Lefts put the cursor on C in column 6. Backspace
  // removes B and steps to column 5, which is 6 in the escape sequence. From there "CD " is
  // written, its blank covering the old D, and the cursor returns to column 6.
  EXPECT_NE(terminal.screenBytes.find("\x1b[1;6HCD \x1b[1;6H"), std::string::npos);
  EXPECT_EQ(shown(terminal).line(0), "Q ? ACD");
}

TEST(Console, ARefusedLineIsAskedAgainAfterRedoFromStart) {
  FakeTerminal terminal;
  terminal.keyBursts = {"1,990\r", "1990\r"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("Q "), "1990");
  const ScreenModel model = shown(terminal);
  EXPECT_EQ(model.line(0), "Q ? 1,990");
  // Enter has already moved to row 1 when the refusal starts with a line end of its own, hence the
  // empty row before the message. The whole prompt is then asked again.
  EXPECT_EQ(model.line(1), "");
  EXPECT_EQ(model.line(2), "Redo from start");
  EXPECT_EQ(model.line(3), "Q ? 1990");
  EXPECT_EQ(model.row, 4);
}

TEST(Console, RedirectedOutputGetsTheDialogueWithCrLf) {
  FakeTerminal terminal;
  terminal.outputConsole = false;
  terminal.keyBursts = {"1,990\r", "1990\r"};
  Console console(terminal);
  console.clearScreen();
  console.writeLine("HELLO");
  EXPECT_EQ(console.askText("Q "), "1990");
  EXPECT_EQ(terminal.outputBytes, "HELLO\r\nQ ? 1,990\r\n\r\nRedo from start\r\nQ ? 1990\r\n");
  // The echo is on the screen only, which also gets line ends of its own.
  const ScreenModel model = shown(terminal);
  // HELLO, the prompts and the message went to the redirected stream alone, so the first echo
  // stands on the top row and the second directly below it.
  EXPECT_EQ(model.line(0), "1,990");
  EXPECT_EQ(model.line(1), "1990");
}

TEST(Console, The256thCharacterBeeps) {
  FakeTerminal terminal;
  // One key to a burst, so that the line fills to exactly 255 characters before y is tried. The
  // refused y leaves the line as it was, and Enter still ends it.
  terminal.keyBursts.assign(255, "x");
  terminal.keyBursts.push_back("y");
  terminal.keyBursts.push_back("\r");
  Console console(terminal);
  EXPECT_EQ(console.readTypedLine(), std::string(255, 'x'));
  // The beep goes to standard output even when that is the console, so it is looked for here and
  // not among the screen bytes.
  EXPECT_EQ(terminal.outputBytes, "\a");
}

TEST(Console, CtrlCAndSigintBreakWithTheCursorAtTheLinesEnd) {
  // A break in the same burst as the text, one after the cursor was moved back to the answer's
  // start, and a signal in place of a key. The scripts hold 1, 4 and 2 bursts, so the count in a
  // failure message tells which one failed.
  const std::vector<std::deque<std::string>> scripts = {
      {"19\x03"},
      {"19", "\x1b[D", "\x1b[D", "\x03"},
      {"19", INTERRUPT_BURST},
  };
  for (const auto& keys : scripts) {
    FakeTerminal terminal;
    terminal.keyBursts = keys;
    Console console(terminal);
    console.clearScreen();
    EXPECT_EQ(raisedEnd([&] { console.askText("Q "); }), RunEnd::Kind::BREAK)
        << keys.size() << " bursts";
    const ScreenModel model = shown(terminal);
    EXPECT_EQ(model.line(0), "Q ? 19");
    // Column 6 is the end of "Q ? 19". In the second script the cursor was in column 4 when the
    // break came, so it has to be moved to the end first, or later output would overwrite the
    // answer.
    EXPECT_EQ(model.column, 6) << keys.size() << " bursts";
  }
}

TEST(Console, ASigintBeforeTheQuestionBreaksItAndDiscardingForgetsIt) {
  FakeTerminal terminal;
  terminal.interrupt = true;
  terminal.keyBursts = {"1987\r"};
  Console console(terminal);
  // The pending interrupt wins over the complete line that is already waiting.
  EXPECT_EQ(raisedEnd([&] { console.readTypedLine(); }), RunEnd::Kind::BREAK);

  terminal.interrupt = true;
  console.discardTypeAhead();
  // Queued after the discard, so the answer does not depend on what discarding does to keys
  // already waiting.
  terminal.keyBursts = {"1987\r"};
  EXPECT_EQ(console.readTypedLine(), "1987");
}

// CR LF counts as one line end, and so does a lone CR or a lone LF: "\r\r\n\n" is CR, CR LF, LF,
// giving three empty lines. ESC empties the line typed so far, a zero byte is read as 0xFE, and a
// tab fills with blanks to the next multiple of 8, so "A" gets 7 of them.
TEST(Console, RedirectedInputLineEnds) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"1987\r\nA\r\n", {"1987", "A"}},
      {"1987\nA\n", {"1987", "A"}},
      {"1987\rA\r", {"1987", "A"}},
      {"\r\r\n\n", {"", "", ""}},
      {"A\n\r\nB\n", {"A", "", "B"}},
      {"AB\x1b"
       "C\r",
       {"C"}},
      {std::string("A\0B\r", 4),
       {"A\xFE"
        "B"}},
      {"A\tB\r", {"A       B"}},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    terminal.inputConsole = false;
    terminal.outputConsole = false;
    terminal.input = c.input;
    Console console(terminal);
    // The set-up sequences are held back until a flush. Sending them now gives a fixed starting
    // point for the comparison at the end of the loop.
    console.flush();
    const std::string setUp = terminal.screenBytes;
    std::string expectedOutput;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(console.readTypedLine(), line) << ::testing::PrintToString(c.input);
      console.writeLine("");
    }
    // One more read has to fail, which shows that no extra line was left over, such as an empty
    // one from the LF of a CR LF pair.
    EXPECT_EQ(raisedEnd([&] { console.readTypedLine(); }), RunEnd::Kind::ERROR)
        << ::testing::PrintToString(c.input);
    for (const std::string& line : c.lines)
      expectedOutput += line + "\r\n";
    // The line end comes from writeLine(""), not from the read. For the ESC case only "C" is
    // expected, so the erased "AB" must not reach the output.
    EXPECT_EQ(terminal.outputBytes, expectedOutput) << ::testing::PrintToString(c.input);
    EXPECT_EQ(terminal.screenBytes, setUp);  // nothing shown while reading
  }
}

TEST(Console, RedirectedInputBatchesOf16AreRefusedWhole) {
  FakeTerminal terminal;
  terminal.inputConsole = false;
  terminal.outputConsole = false;
  terminal.input = std::string(260, 'x') + "\r";
  Console console(terminal);
  // 15 batches fit (240), the 16th would pass 255, the last 4 fit again.
  EXPECT_EQ(console.readTypedLine(), std::string(244, 'x'));
  // The refused batch gives one beep, not 16. The beep stands before the text because the line is
  // written out only once it is complete: 260 - 16 = 244 characters.
  EXPECT_EQ(terminal.outputBytes, "\a" + std::string(244, 'x'));
}

TEST(Console, TheEndOfRedirectedInputIsError62) {
  for (const std::string input : {"", "19", "19\r\n20"}) {
    FakeTerminal terminal;
    terminal.inputConsole = false;
    terminal.input = input;
    Console console(terminal);
    // The inner loop has no exit of its own and ends only when askText raises. An unfinished last
    // line is not an answer: "19" fails at the first question, and "19\r\n20" answers one question
    // and fails at the second.
    try {
      for (;;)
        console.askText("Q ");
    } catch (const RunEnd& error) {
      EXPECT_EQ(error.kind, RunEnd::Kind::ERROR) << input;
      EXPECT_EQ(error.number, INPUT_PAST_END) << input;
    }
  }
}

// Only the input is redirected here, so no terminal shows the typed text by itself. The console
// has to write the answer after the prompt.
TEST(Console, RedirectedInputIsEchoedOnTheConsoleScreen) {
  FakeTerminal terminal;
  terminal.inputConsole = false;
  terminal.input = "1987\r\n";
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("Q "), "1987");
  EXPECT_EQ(shown(terminal).line(0), "Q ? 1987");
  EXPECT_EQ(terminal.outputBytes, "");
}

TEST(Console, WriteOutputIsShownAtTheCursorOnTheConsole) {
  FakeTerminal terminal;
  terminal.keyBursts = {"19\x03"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(raisedEnd([&] { console.askText("Q "); }), RunEnd::Kind::BREAK);
  // A break does not end the question's line, so this text follows the answer directly. The next
  // call starts with CR LF to get to a new line.
  console.writeOutput("*Break*");
  console.writeOutput("\r\nHit any key\r\n");
  const ScreenModel model = shown(terminal);
  EXPECT_EQ(model.line(0), "Q ? 19*Break*");
  EXPECT_EQ(model.line(1), "Hit any key");
  EXPECT_EQ(model.row, 2);
  EXPECT_EQ(terminal.outputBytes, "");
}

TEST(Console, WriteOutputShowsControlBytesAsGlyphsOnTheConsole) {
  // Text from outside (a NO87 value) can hold any byte; on the screen none may act.
  FakeTerminal terminal;
  Console console(terminal);
  // The set-up contains escape sequences of its own. They are sent and forgotten first, or the
  // searches for a raw ESC below would find them.
  console.flush();
  terminal.screenBytes.clear();
  console.writeOutput("\x1b[31m\x07");
  EXPECT_EQ(terminal.screenBytes.find('\x1b'), std::string::npos);
  EXPECT_EQ(terminal.screenBytes.find('\x07'), std::string::npos);
  // ESC appears as U+2190 and 0x07 as U+2022, while "[31m" stays plain text. No flush is called
  // after writeOutput, so it has to send its text itself.
  EXPECT_NE(terminal.screenBytes.find("\u2190[31m\u2022"), std::string::npos);
}

TEST(Console, WriteOutputGoesToRedirectedOutputAsItIs) {
  FakeTerminal terminal;
  terminal.outputConsole = false;
  Console console(terminal);
  console.writeOutput("\r\nOverflow in module\r\n");
  EXPECT_EQ(terminal.outputBytes, "\r\nOverflow in module\r\n");
}

TEST(Console, WaitForKeyTakesOneWholeKeyWithoutShowingIt) {
  FakeTerminal terminal;
  // The up arrow is one key of three bytes. If the wait took only the ESC, "[A" would be left over
  // and show up in the line read below.
  terminal.keyBursts = {"\x1b[A", "Z\r"};
  Console console(terminal);
  console.flush();
  terminal.screenBytes.clear();
  console.waitForKey();
  EXPECT_EQ(terminal.screenBytes, "");
  EXPECT_EQ(console.readTypedLine(), "Z");
}

TEST(Console, GivingBackRestoresTheTerminal) {
  FakeTerminal terminal;
  {
    Console console(terminal);
    console.giveBack();
    EXPECT_EQ(terminal.restores, 1);
  }
  // Leaving the block destroys a console that has already given the terminal back. A second
  // restore is allowed but not required.
  EXPECT_GE(terminal.restores, 1);
}

// The screen's set-up, the clear, the lines up to the first question and its prompt with
// the cursor shown go to the terminal in one write request; the answer's echo in another.
TEST(Console, TheOpeningScreenIsOneWriteRequest) {
  FakeTerminal terminal;
  terminal.keyBursts = {"", "1987", "\r"};  // the first wait finds no key waiting
  Console console(terminal);
  console.clearScreen();
  for (const char* text : {"FIRST LINE", "", "SECOND LINE", ""})
    console.writeLine(text);
  // Nothing may reach the terminal before the question waits for a key, although the screen was
  // cleared and four lines were written.
  EXPECT_TRUE(terminal.screenWrites.empty());
  EXPECT_EQ(console.askText("QUESTION "), "1987");
  ASSERT_FALSE(terminal.screenWrites.empty());
  const std::string& first = terminal.screenWrites[0];
  // The expected order is: hide the cursor, save its place, limit scrolling to rows 1 to 24,
  // restore the place, clear. Setting a scroll region moves the cursor, hence the save and restore
  // around it. The literal is split so that the digits 7 and 8 are not read as part of the hex
  // escape.
  EXPECT_EQ(first.find("\x1b[?25l\x1b"
                       "7\x1b[1;24r\x1b"
                       "8\x1b[2J"),
            0u);
  const std::size_t prompt = first.find("QUESTION ? ");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(first.find("\x1b[?25h", prompt), std::string::npos) << "the cursor shown";
  // This model gets the first write alone, so the checks on it fail if a part of the opening
  // picture arrives in a later write.
  ScreenModel model(80, 25);
  model.feed(first);
  EXPECT_EQ(model.line(0), "FIRST LINE");
  EXPECT_EQ(model.line(2), "SECOND LINE");
  EXPECT_EQ(model.line(4), "QUESTION ?");
  EXPECT_EQ(shown(terminal).line(4), "QUESTION ? 1987");
}

}  // namespace
}  // namespace booklist

namespace booklist {
namespace {

// The terminal's answers come whenever they come: each is handed to the terminal, not
// typed; keys around them keep their order; the rest of an answer that goes on too long
// is dropped up to its end, or to the end of its burst.
TEST(Console, AnswersAmongKeysGoToTheTerminal) {
  FakeTerminal terminal;
  // The typed keys are 1, 9, 8, 7 and Enter, with answers before, between and after them. The
  // overlong answer in the fourth burst ends at its ESC \, so the 7 behind it still counts. The
  // one in the fifth has no end, so it is dropped up to the end of its burst and Enter in the next
  // one is still a key.
  terminal.keyBursts = {"1",
                        "\x1bP1$r4 q\x1b\\",
                        "9\x1b[?64;1;2c8",
                        "\x1bP1$r" + std::string(200, 'x') + "\x1b\\7",
                        "\x1b[?" + std::string(200, '6'),
                        "\r"};
  Console console(terminal);
  console.clearScreen();
  EXPECT_EQ(console.askText("Q "), "1987");
  EXPECT_EQ(shown(terminal).line(0), "Q ? 1987");
  // The two overlong answers are also handed over, marked as Dropped, so the terminal learns that
  // something came even though the text is lost.
  ASSERT_EQ(terminal.answers.size(), 4u);
  EXPECT_EQ(terminal.answers[0].kind, AnswerKind::CursorStyle);
  EXPECT_EQ(terminal.answers[0].cursorStyle, "4");
  EXPECT_EQ(terminal.answers[1].kind, AnswerKind::DeviceAttributes);
  EXPECT_EQ(terminal.answers[2].kind, AnswerKind::Dropped);
  EXPECT_EQ(terminal.answers[3].kind, AnswerKind::Dropped);
}

// An answer with no key after it: the question's line is shown with its cursor and the
// wait goes on; at "Hit any key" an answer is no key.
TEST(Console, AnAnswerAloneIsNoKey) {
  FakeTerminal terminal;
  terminal.keyBursts = {"\x1b[?62;c", "A", "\r"};
  Console console(terminal);
  console.clearScreen();
  terminal.keyBursts.front() = "\x1b[?62;c";
  console.waitForKey();
  EXPECT_EQ(terminal.keyBursts.size(), 2u) << "the wait took the answer as its key";
  terminal.keyBursts = {"\x1bP1$r2 q\x1b\\", "A", "\r"};
  // Starts the list of writes afresh, so that index 0 below is the first write of this question.
  terminal.screenWrites.clear();
  EXPECT_EQ(console.askText("Q "), "A");
  ASSERT_GE(terminal.screenWrites.size(), 2u);
  EXPECT_NE(terminal.screenWrites[0].find("Q ? "), std::string::npos);
  EXPECT_NE(terminal.screenWrites[1].find("\x1b[?25h"), std::string::npos)
      << "the cursor shown while the key is awaited";
}

}  // namespace
}  // namespace booklist
