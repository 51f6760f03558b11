// The console dialogue over the terminal: questions, the typed line and its screen
// updates, redirected standard input and output.
#include "console/console.h"

#include <new>
#include <optional>
#include <utility>

#include "console/terminal_codes.h"
#include "console/typed_text.h"
#include "errors/run_error.h"

namespace booklist {

namespace {

constexpr std::string_view QUESTION_MARK = "? ";
constexpr std::string_view REDO_FROM_START = "Redo from start";
constexpr std::string_view BEEP = "\a";

}  // namespace

void RedirectedOutput::sendBytes(std::string_view bytes) {
  pending_ += bytes;
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      column_ = 0;
    } else {
      column_ = column_ >= width_ ? 1 : column_ + 1;
    }
  }
}

void RedirectedOutput::endLine() {
  column_ = 0;
  if (std::exchange(echoedLineEnd_, false)) return;
  pending_ += LINE_END;
}

void RedirectedOutput::flush() {
  if (pending_.empty()) return;
  terminal_.writeOutput(pending_);
  pending_.clear();
}

void RedirectedOutput::takeEchoedLine() {
  column_ = 0;
  echoedLineEnd_ = true;
}

Console::Console(Terminal& terminal)
    : terminal_(terminal),
      screen_(terminal),
      output_(terminal, screen_.width()),
      channel_(dialogueDevice()),
      keyboard_(terminal),
      echo_(terminal.inputIsConsole() || terminal.outputIsConsole()) {}

Console::~Console() {
  giveBack();
}

ChannelDevice& Console::dialogueDevice() {
  if (terminal_.outputIsConsole()) return screen_;
  return output_;
}

// The screen's output and the dialogue's on standard output are gathered until the program
// waits (for a key, for its printer) or ends, so that a whole screen goes out in one write
// request.
void Console::clearScreen() {
  followScreenChange();
  screen_.clear();
}

void Console::writeLine(std::string_view text) {
  followScreenChange();
  channel_.printText(text, ItemEnd::EndLine);
}

void Console::flush() {
  followScreenChange();
  flushAll();
}

std::string Console::askText(std::string_view prompt) {
  ChannelDevice& device = dialogueDevice();
  for (;;) {
    device.sendBytes(prompt);
    device.sendBytes(QUESTION_MARK);
    const std::string line = readTypedLine();
    device.endLine();
    try {
      std::optional<std::string> text = takeTextItem(line);
      if (text) {
        flushAll();
        return std::move(*text);
      }
    } catch (const std::bad_alloc&) {
      // No room for the text: the question says so and is asked again.
      device.endLine();
      device.sendBytes(messageText(OUT_OF_STRING_SPACE));
    }
    device.endLine();
    device.sendBytes(REDO_FROM_START);
    device.endLine();
  }
}

std::string Console::readTypedLine() {
  TypedLine line;
  if (echo_) {
    screen_.settleWrap();
    lineRow_ = screen_.row();
    lineColumn_ = screen_.column();
    lineScrolled_ = screen_.scrolledLines();
  }
  // However the reading ends, the screen gives up rows again as it scrolls.
  struct Reading {
    Console& console;
    ~Reading() {
      console.reading_ = nullptr;
      console.screen_.keepRows(false);
    }
  } reading{*this};
  reading_ = &line;
  screen_.keepRows(true);
  const bool keyboard = terminal_.inputIsConsole();
  if (!keyboard) flushAll();  // the keyboard's wait below flushes with the cursor shown
  for (;;) {
    // Redirected input always has a key waiting, so its batches fill.
    if (keyboard && !keyboard_.keyWaiting()) {
      showEdit(line, putPending(line));
      screen_.setCursorLook(line.insertMode ? CursorLook::Block : CursorLook::Underline);
      flushAll();
    }
    const std::optional<Key> key = nextKey(keyboard, true);
    if (!key) continue;  // only the terminal's answers came: the line is shown as it is
    screen_.setCursorLook(CursorLook::Hidden);
    const EditEffect effect = applyKey(line, *key);
    showEdit(line, effect);
    if (effect.outcome == EditOutcome::Break) {
      moveToIndex(line.text.size());
      flushAll();
      breakRun();
    }
    if (effect.outcome == EditOutcome::Enter) break;
  }
  if (!terminal_.outputIsConsole()) {
    // The echo was the screen's only; standard output gets the finished line, unless the
    // terminal's own echo already showed it there.
    if (terminal_.linesEchoedOnOutput()) {
      output_.takeEchoedLine();
    } else {
      output_.sendBytes(line.text);
    }
    if (echo_) screen_.endLine();
  }
  flushAll();
  return line.text;
}

void Console::showEdit(const TypedLine& line, const EditEffect& effect) {
  if (effect.beeps > 0) beep(effect.beeps);
  if (!echo_) return;
  if (effect.redrawFrom) {
    moveToIndex(*effect.redrawFrom);
    screen_.sendBytes(std::string_view(line.text).substr(*effect.redrawFrom));
    if (effect.oldLength > line.text.size()) {
      screen_.sendBytes(std::string(effect.oldLength - line.text.size(), ' '));
    }
  }
  if (effect.toggleFunctionKeyLine) screen_.toggleFunctionKeyLine();
  moveToIndex(line.cursor);
}

// The screen cursor onto the line's character at `index`, the line having started at
// lineRow_ / lineColumn_ before the text area scrolled under it.
void Console::moveToIndex(std::size_t index) {
  if (!echo_) return;
  const long position = lineColumn_ + static_cast<long>(index);
  const long width = screen_.width();
  const long firstRow = lineRow_ - (screen_.scrolledLines() - lineScrolled_);
  const long row = firstRow + position / width;
  screen_.moveTo(static_cast<int>(row), static_cast<int>(position % width));
  const long scrolled = screen_.scrolledLines() - lineScrolled_;
  screen_.joinRows(static_cast<int>(lineRow_ - scrolled), screen_.row());
}

// After a resize or a stop: the screen drawn again at its new size. The line being typed
// is taken off first and written again from where its prompt now ends, so that it wraps
// at the new width; the cursor goes back onto its character (the text area showing the
// rows around it when the line does not fit).
void Console::followScreenChange() {
  if (!terminal_.takeScreenChange() || !terminal_.hasScreen()) return;
  const bool typing = reading_ != nullptr && echo_;
  const long lineStart = lineRow_ - (screen_.scrolledLines() - lineScrolled_);
  screen_.redraw(terminal_.screenSize(), typing ? static_cast<int>(lineStart) : screen_.row(),
                 typing ? lineColumn_ : screen_.column());
  if (typing) {
    screen_.settleWrap();
    lineRow_ = screen_.row();
    lineColumn_ = screen_.column();
    lineScrolled_ = screen_.scrolledLines();
    screen_.sendBytes(reading_->text);
    moveToIndex(reading_->cursor);
  }
  flushAll();
}

void Console::flushAll() {
  output_.flush();
  screen_.flush();
}

void Console::beep(int count) {
  flushAll();
  for (int i = 0; i < count; ++i)
    terminal_.writeOutput(BEEP);
}

// The next key of the question's input; empty when only the terminal's answers came, so
// that the line is shown before the wait goes on.
std::optional<Key> Console::nextKey(bool fromKeyboard, bool interruptible) {
  for (;;) {
    const KeyEvent event =
        fromKeyboard ? keyboard_.nextKey(interruptible) : keyboard_.nextInputKey();
    switch (event.kind) {
      case KeyEvent::Kind::Key:
        return event.key;
      case KeyEvent::Kind::Quiet:
        return std::nullopt;
      case KeyEvent::Kind::ScreenChanged:
        followScreenChange();
        break;
      case KeyEvent::Kind::End:
        flushAll();
        raiseRunError(INPUT_PAST_END, terminal_.inputEndCause());
    }
  }
}

void Console::writeOutput(std::string_view bytes) {
  followScreenChange();
  if (terminal_.outputIsConsole()) {
    screen_.sendStreamBytes(bytes);
    flushAll();
  } else {
    output_.sendBytes(bytes);
    output_.flush();  // a report is out before whatever the end waits for
  }
}

void Console::discardTypeAhead() {
  keyboard_.discardTypeAhead();
}

void Console::waitForKey() {
  flushAll();
  while (!nextKey(true, false)) {
  }
}

void Console::giveBack() {
  screen_.setCursorLook(CursorLook::Hidden);
  flushAll();
  terminal_.restore();
}

}  // namespace booklist
