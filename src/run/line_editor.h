// The line being typed, as a state machine over keys: no terminal, no screen. The
// console feeds it keys and follows its effects on the screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace booklist {

inline constexpr std::size_t MAX_LINE_LENGTH = 255;  // most characters one typed line holds
inline constexpr std::size_t BATCH_LENGTH = 16;      // most typed characters held back at once

// A key. Codes 0 to 255 are character codes, acted on by the key table (0x03 breaks,
// 0x08 is Backspace, 0x0D Enter, 0x1B Esc, 0x20 to 0xFF are typed, ...). Editing keys
// that give no character code have codes from 256 on.
enum Key : int {
  KEY_UP = 0x100,
  KEY_DOWN,
  KEY_LEFT,
  KEY_RIGHT,
  KEY_HOME,
  KEY_END,
  KEY_INSERT,
  KEY_DELETE,
  KEY_PAGE_UP,
  KEY_PAGE_DOWN,
  KEY_CTRL_LEFT,
  KEY_CTRL_RIGHT,
  KEY_CTRL_HOME,
  KEY_CTRL_END,
  KEY_CTRL_PAGE_UP,
  KEY_CTRL_PAGE_DOWN,
  KEY_SHIFT_TAB,
  KEY_CTRL_PRTSC,
  KEY_CTRL_2,
  KEY_CTRL_BREAK,
  KEY_F1 = 0x140,        // F1 to F12: KEY_F1 + 0 .. 11
  KEY_SHIFT_F1 = 0x150,  // likewise with Shift
  KEY_CTRL_F1 = 0x160,   // with Ctrl
  KEY_ALT_F1 = 0x170,    // with Alt
  KEY_ALT_A = 0x180,     // Alt+A to Alt+Z: KEY_ALT_A + 0 .. 25
  KEY_ALT_1 = 0x1A0,     // Alt+1 .. Alt+9, Alt+0, Alt+-, Alt+=: KEY_ALT_1 + 0 .. 11
  KEY_IGNORED = 0x1FF,   // a key that has no action at all
};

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

// Whether `key` is a character that is typed into the line: 0x20 to 0xFF, and the control
// characters 0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16 to 0x1A.
bool isTypedCharacter(int key);

// One key. A typed character joins the pending batch (a full batch is put into the line
// first); an editing key or a key that beeps puts the batch into the line first and then
// acts; a key without any action (F1 to F12, KEY_IGNORED, ...) leaves the batch waiting.
// On Enter the cursor stays where Enter was pressed: output goes on from there.
EditEffect applyKey(TypedLine& line, int key);

// Puts the pending batch into the line: whole, or refused whole with one beep when the
// line would pass MAX_LINE_LENGTH. The console calls it whenever no further key is waiting.
EditEffect putPending(TypedLine& line);

}  // namespace booklist
