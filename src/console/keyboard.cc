// Keys from the terminal's bytes: a sequence's rest is awaited briefly, answers to the
// start's requests go back to the terminal, and redirected input is read a byte a key.
#include "console/keyboard.h"

namespace booklist {

namespace {

constexpr unsigned char ZERO_BYTE_KEY = 0xFE;  // a zero byte of redirected input is read as this
// How long the rest of an escape sequence may take before the bytes count as they are.
constexpr int SEQUENCE_WAIT_MS = 50;

KeyEvent pressed(Key key) {
  return {KeyEvent::Kind::Key, key};
}

}  // namespace

Keyboard::Keyboard(Terminal& terminal)
    : terminal_(terminal), ownKeys_(keySequences(terminal.describedKeys())) {}

bool Keyboard::keyWaiting() {
  return !keyBytes_.empty() || terminal_.keyWaiting();
}

void Keyboard::discardTypeAhead() {
  keyBytes_.clear();
  terminal_.discardTypeAhead();
}

KeyEvent Keyboard::nextKey(bool interruptible) {
  using Kind = InputRead::Kind;
  for (;;) {
    if (terminal_.takeInterrupt() && interruptible) return pressed(KEY_CTRL_BREAK);
    if (droppingAnswer_ != AnswerEnd::None) {
      if (const std::optional<KeyEvent> event = dropAnswerRest()) return *event;
      continue;
    }
    if (!keyBytes_.empty()) {
      std::optional<DecodedKey> decoded =
          decodeKey(keyBytes_, false, ownKeys_, terminal_.answersDue());
      if (!decoded) {
        // The start of a sequence: its rest comes at once, or the bytes stand alone.
        const InputRead read = terminal_.readKeyByte(SEQUENCE_WAIT_MS);
        if (read.kind == Kind::Byte) {
          keyBytes_ += static_cast<char>(read.byte);
          continue;
        }
        if (read.kind == Kind::Interrupted) continue;
        if (read.kind == Kind::ScreenChanged) return {KeyEvent::Kind::ScreenChanged};
        decoded = decodeKey(keyBytes_, true, ownKeys_, terminal_.answersDue());
      }
      if (decoded) {
        keyBytes_.erase(0, decoded->length);
        if (!decoded->answer) return pressed(decoded->key);
        droppingAnswer_ = decoded->answer->restEnd;
        terminal_.takeAnswer(*decoded->answer);
        if (droppingAnswer_ == AnswerEnd::None && !keyWaiting()) return {KeyEvent::Kind::Quiet};
        continue;
      }
    }
    const InputRead read = terminal_.readKeyByte(WAIT_FOREVER);
    if (read.kind == Kind::Byte) keyBytes_ += static_cast<char>(read.byte);
    if (read.kind == Kind::ScreenChanged) return {KeyEvent::Kind::ScreenChanged};
    // The keyboard is gone (the terminal hung up): no line can be completed.
    if (read.kind == Kind::End) return {KeyEvent::Kind::End};
  }
}

// The rest of an answer that went on too long, up to its end; or, where the rest stops
// coming, the bytes so far. An event when the reading must stop for it.
std::optional<KeyEvent> Keyboard::dropAnswerRest() {
  bool ended = false;
  keyBytes_.erase(0, droppedAnswerRest(keyBytes_, droppingAnswer_, ended));
  if (!ended) {
    const InputRead read = terminal_.readKeyByte(SEQUENCE_WAIT_MS);
    if (read.kind == InputRead::Kind::Byte) keyBytes_ += static_cast<char>(read.byte);
    if (read.kind == InputRead::Kind::ScreenChanged) return KeyEvent{KeyEvent::Kind::ScreenChanged};
    ended = read.kind == InputRead::Kind::Timeout || read.kind == InputRead::Kind::End;
  }
  if (!ended) return std::nullopt;
  droppingAnswer_ = AnswerEnd::None;
  if (!keyWaiting()) return KeyEvent{KeyEvent::Kind::Quiet};
  return std::nullopt;
}

KeyEvent Keyboard::nextInputKey() {
  using Kind = InputRead::Kind;
  for (;;) {
    if (terminal_.takeInterrupt()) return pressed(KEY_CTRL_BREAK);
    const InputRead read = terminal_.readInputByte();
    if (read.kind == Kind::ScreenChanged) return {KeyEvent::Kind::ScreenChanged};
    if (read.kind == Kind::End) return {KeyEvent::Kind::End};
    if (read.kind != Kind::Byte) continue;
    const bool afterCr = inputAfterCr_;
    inputAfterCr_ = read.byte == '\r';
    // A text line of this host ends with LF alone; CR LF is one line end.
    if (read.byte == '\n') {
      if (afterCr) continue;
      return pressed(Key::character(ENTER));
    }
    if (read.byte == 0) return pressed(Key::character(ZERO_BYTE_KEY));
    return pressed(Key::character(read.byte));
  }
}

}  // namespace booklist
