// The line being typed, as a state machine over keys: no terminal, no screen. The
// console feeds it keys and follows its effects on the screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "keys/key.h"

namespace booklist {

inline constexpr std::size_t MAX_LINE_LENGTH = 255;  // most characters one typed line holds
inline constexpr std::size_t BATCH_LENGTH = 16;      // most typed characters held back at once

// The character codes of the control keys that act on the line rather than being typed;
// the key decoder and the console name Enter, Backspace and Esc by them too.
enum ControlKey : int {
  CTRL_B = 0x02,
  CTRL_C = 0x03,
  CTRL_E = 0x05,
  CTRL_F = 0x06,
  CTRL_G = 0x07,
  BACKSPACE = 0x08,
  TAB = 0x09,
  LINE_FEED = 0x0A,
  CTRL_K = 0x0B,
  CTRL_L = 0x0C,
  ENTER = 0x0D,
  CTRL_N = 0x0E,
  CTRL_R = 0x12,
  CTRL_T = 0x14,
  CTRL_U = 0x15,
  ESC = 0x1B,
  CTRL_BACKSLASH = 0x1C,
  CTRL_RIGHT_BRACKET = 0x1D,
  CTRL_CARET = 0x1E,
  CTRL_UNDERSCORE = 0x1F,
};

struct TypedLine {
  std::string text;         // the characters of the line, 0 to MAX_LINE_LENGTH
  std::size_t cursor = 0;   // index in text where the next character goes
  bool insertMode = false;  // off at the start of every line
  std::string pending;      // typed characters not yet put into the line, 0 to BATCH_LENGTH
};

enum class EditOutcome { Continue, Enter, Break };

// What one call did, for the screen to follow: rewrite text from redrawFrom to its end,
// then blanks for what the line lost against oldLength, then put the cursor on `cursor`.
struct EditEffect {
  EditOutcome outcome = EditOutcome::Continue;
  std::optional<std::size_t> redrawFrom;  // first changed index; empty when the text is unchanged
  std::size_t oldLength = 0;              // the text's length before the call
  int beeps = 0;
  bool toggleFunctionKeyLine = false;  // Ctrl+T
};

// Whether the character code `key` is typed into the line: 0x20 to 0xFF, and the control
// characters 0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16 to 0x1A.
bool isTypedCharacter(unsigned char key);

// One key. A typed character joins the pending batch (a full batch is put into the line
// first); an editing key or a key that beeps puts the batch into the line first and then
// acts; a key without any action (F1 to F12, KEY_IGNORED, ...) leaves the batch waiting.
// On Enter the cursor stays where Enter was pressed: output goes on from there.
EditEffect applyKey(TypedLine& line, Key key);

// Puts the pending batch into the line: whole, or refused whole with one beep when the
// line would pass MAX_LINE_LENGTH. The console calls it whenever no further key is waiting.
EditEffect putPending(TypedLine& line);

}  // namespace booklist
