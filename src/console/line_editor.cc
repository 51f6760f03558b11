// The key table of a typed line: what each key does to the text, the cursor, insertMode
// and the pending batch.
#include "console/line_editor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace booklist {

namespace {

constexpr int TAB_WIDTH = 8;

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A key's value for a switch, for a character code.
constexpr std::uint16_t code(int c) {
  return Key::character(static_cast<unsigned char>(c)).value();
}

bool isBeepKey(Key key) {
  switch (key.value()) {
    case KEY_UP.value():
    case KEY_DOWN.value():
    case KEY_CTRL_HOME.value():
    case KEY_CTRL_PAGE_DOWN.value():
    case KEY_PAGE_UP.value():
    case KEY_PAGE_DOWN.value():
    case KEY_CTRL_PAGE_UP.value():
    case KEY_SHIFT_TAB.value():
    case KEY_CTRL_PRTSC.value():
    case KEY_CTRL_2.value():
    case code(CTRL_G):
    case code(CTRL_L):
    case code(CTRL_CARET):
    case code(CTRL_UNDERSCORE):
      return true;
    default:
      break;
  }
  // F1 to F12 with Shift, Ctrl or Alt; Alt with a letter, a digit, - or =.
  if (key.functionNumber() != 0) return key.modifiers() != 0;
  return key.isCharacter() && (key.modifiers() & ALT) != 0;
}

void markChanged(EditEffect& effect, std::size_t index) {
  if (!effect.redrawFrom || index < *effect.redrawFrom) effect.redrawFrom = index;
}

// Puts `chars` into the line at the cursor in the line's mode, or refuses them all with one
// beep when the line would pass MAX_LINE_LENGTH.
void putCharacters(TypedLine& line, const std::string& chars, EditEffect& effect) {
  if (chars.empty()) return;
  const std::size_t c = line.cursor;
  const std::size_t length = line.text.size();
  const std::size_t newLength =
      line.insertMode ? length + chars.size() : std::max(length, c + chars.size());
  if (newLength > MAX_LINE_LENGTH) {
    ++effect.beeps;
    return;
  }
  if (line.insertMode) {
    line.text.insert(c, chars);
  } else {
    line.text.replace(c, std::min(chars.size(), length - c), chars);
  }
  line.cursor = c + chars.size();
  markChanged(effect, c);
}

void flushPending(TypedLine& line, EditEffect& effect) {
  std::string batch;
  batch.swap(line.pending);
  putCharacters(line, batch, effect);
}

void deleteAt(TypedLine& line, std::size_t index, EditEffect& effect) {
  if (index >= line.text.size()) return;
  line.text.erase(index, 1);
  markChanged(effect, index);
}

void truncateAt(TypedLine& line, std::size_t index, EditEffect& effect) {
  if (index >= line.text.size()) return;
  line.text.resize(index);
  markChanged(effect, index);
}

// The start of the word before the cursor, or of the word it stands in when not at that
// word's start; the cursor itself when no word lies before it.
std::size_t previousWordStart(const TypedLine& line) {
  std::size_t i = line.cursor;
  while (i > 0 && !isWordCharacter(line.text[i - 1]))
    --i;
  if (i == 0) return line.cursor;
  while (i > 0 && isWordCharacter(line.text[i - 1]))
    --i;
  return i;
}

// The start of the next word, or the end of the line when no word follows.
std::size_t nextWordStart(const TypedLine& line) {
  std::size_t i = line.cursor;
  const std::size_t length = line.text.size();
  while (i < length && isWordCharacter(line.text[i]))
    ++i;
  while (i < length && !isWordCharacter(line.text[i]))
    ++i;
  return i;
}

// What an editing key does.
enum class Action {
  END_LINE,
  BREAK,
  DELETE_BEFORE,
  DELETE_UNDER,
  EMPTY_LINE,
  DELETE_TO_END,
  TO_START,
  TO_END,
  LEFT,
  RIGHT,
  WORD_LEFT,
  WORD_RIGHT,
  TAB_BLANKS,
  TOGGLE_INSERT,
  NOTHING,
  TOGGLE_FUNCTION_KEY_LINE,
};

std::optional<Action> editingAction(Key key) {
  switch (key.value()) {
    case code(ENTER):
      return Action::END_LINE;
    case code(CTRL_C):
    case KEY_CTRL_BREAK.value():
      return Action::BREAK;
    case code(BACKSPACE):
      return Action::DELETE_BEFORE;
    case KEY_DELETE.value():
      return Action::DELETE_UNDER;
    case code(ESC):
    case code(CTRL_U):
      return Action::EMPTY_LINE;
    case KEY_CTRL_END.value():
    case code(CTRL_E):
      return Action::DELETE_TO_END;
    case KEY_HOME.value():
    case code(CTRL_K):
      return Action::TO_START;
    case KEY_END.value():
    case code(CTRL_N):
      return Action::TO_END;
    case KEY_LEFT.value():
    case code(CTRL_RIGHT_BRACKET):
      return Action::LEFT;
    case KEY_RIGHT.value():
    case code(CTRL_BACKSLASH):
      return Action::RIGHT;
    case KEY_CTRL_LEFT.value():
    case code(CTRL_B):
      return Action::WORD_LEFT;
    case KEY_CTRL_RIGHT.value():
    case code(CTRL_F):
      return Action::WORD_RIGHT;
    case code(TAB):
      return Action::TAB_BLANKS;
    case KEY_INSERT.value():
    case code(CTRL_R):
      return Action::TOGGLE_INSERT;
    case code(LINE_FEED):
      return Action::NOTHING;
    case code(CTRL_T):
      return Action::TOGGLE_FUNCTION_KEY_LINE;
    default:
      return std::nullopt;
  }
}

// Backspace, Del, Tab, Ins, Ctrl+R and Ctrl+T keep insertMode, and so do the control
// characters Ctrl+] and Ctrl+\: only the Left and Right keys themselves end it. Every
// other editing key ends it.
bool keepsInsertMode(Key key, Action action) {
  return action == Action::DELETE_BEFORE || action == Action::DELETE_UNDER ||
         action == Action::TAB_BLANKS || action == Action::TOGGLE_INSERT ||
         action == Action::TOGGLE_FUNCTION_KEY_LINE || key == Key::character(CTRL_RIGHT_BRACKET) ||
         key == Key::character(CTRL_BACKSLASH);
}

void perform(TypedLine& line, Action action, EditEffect& effect) {
  switch (action) {
    case Action::END_LINE:
      effect.outcome = EditOutcome::Enter;
      break;
    case Action::BREAK:
      line.cursor = line.text.size();
      effect.outcome = EditOutcome::Break;
      break;
    case Action::DELETE_BEFORE:
      // At the start of the line Backspace takes the character under the cursor.
      if (line.cursor > 0) --line.cursor;
      deleteAt(line, line.cursor, effect);
      break;
    case Action::DELETE_UNDER:
      deleteAt(line, line.cursor, effect);
      break;
    case Action::EMPTY_LINE:
      truncateAt(line, 0, effect);
      line.cursor = 0;
      break;
    case Action::DELETE_TO_END:
      truncateAt(line, line.cursor, effect);
      break;
    case Action::TO_START:
      line.cursor = 0;
      break;
    case Action::TO_END:
      line.cursor = line.text.size();
      break;
    case Action::LEFT:
      if (line.cursor > 0) --line.cursor;
      break;
    case Action::RIGHT:
      if (line.cursor < line.text.size()) {
        ++line.cursor;
      } else {
        putCharacters(line, " ", effect);
      }
      break;
    case Action::WORD_LEFT:
      line.cursor = previousWordStart(line);
      break;
    case Action::WORD_RIGHT:
      line.cursor = nextWordStart(line);
      break;
    case Action::TAB_BLANKS:
      putCharacters(line, std::string(TAB_WIDTH - line.cursor % TAB_WIDTH, ' '), effect);
      break;
    case Action::TOGGLE_INSERT:
      line.insertMode = !line.insertMode;
      break;
    case Action::NOTHING:
      break;
    case Action::TOGGLE_FUNCTION_KEY_LINE:
      effect.toggleFunctionKeyLine = true;
      break;
  }
}

}  // namespace

bool isTypedCharacter(unsigned char key) {
  switch (key) {
    case 0x01:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x13:
      return true;
    default:
      return (key >= 0x16 && key <= 0x1A) || key >= 0x20;
  }
}

EditEffect applyKey(TypedLine& line, Key key) {
  EditEffect effect;
  effect.oldLength = line.text.size();
  if (key.isCharacter() && key.modifiers() == 0 && isTypedCharacter(key.code())) {
    if (line.pending.size() >= BATCH_LENGTH) flushPending(line, effect);
    line.pending.push_back(static_cast<char>(key.code()));
    return effect;
  }
  if (isBeepKey(key)) {
    flushPending(line, effect);
    ++effect.beeps;
    return effect;
  }
  if (const auto action = editingAction(key)) {
    flushPending(line, effect);
    if (!keepsInsertMode(key, *action)) line.insertMode = false;
    perform(line, *action, effect);
  }
  return effect;
}

EditEffect putPending(TypedLine& line) {
  EditEffect effect;
  effect.oldLength = line.text.size();
  flushPending(line, effect);
  return effect;
}

}  // namespace booklist
