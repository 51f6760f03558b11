// The typed-line editor driven key by key: the key table, the modes and the pending batch.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace booklist {
namespace {

// A key without modifiers. Being constexpr, it can also build the control key constants below.
constexpr Key chr(unsigned char code) {
  return Key::character(code);
}

using Keys = std::vector<Key>;

Keys typed(std::string_view chars) {
  Keys keys;
  // The cast to unsigned char matters where char is signed: without it a byte such as 0xFF would
  // be negative before it became a key code.
  for (const char c : chars)
    keys.push_back(chr(static_cast<unsigned char>(c)));
  return keys;
}

// Joins key lists from left to right, so a row can mix typed text with named keys: typed("AB") +
// Keys{KEY_HOME} + typed("x") gives four keys. The left list is taken by value and extended, which
// leaves the caller's list as it was.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one whole run of keys added up to, gathered from the effect of each applyKey and putPending
// call.
struct Outcome {
  int beeps = 0;
  int toggles = 0;
  // The latest outcome other than Continue, or Continue if no key ended the line.
  EditOutcome last = EditOutcome::Continue;
};

// Feeds keys as the console does. Typed slowly, the batch is put after every key (no
// further key is waiting); as a burst, only once all keys have been taken.
Outcome feed(TypedLine& line, const Keys& keys, bool burst) {
  Outcome out;
  // Both sources of effects go through here, because a refused batch beeps from whichever call
  // puts it: applyKey when a further key forces it out, putPending otherwise.
  auto note = [&out](const EditEffect& e) {
    out.beeps += e.beeps;
    out.toggles += e.toggleFunctionKeyLine ? 1 : 0;
    // Continue must not overwrite an earlier result. After Enter, feed still calls putPending,
    // whose Continue would otherwise hide the Enter the row expects.
    if (e.outcome != EditOutcome::Continue) out.last = e.outcome;
  };
  for (const Key key : keys) {
    note(applyKey(line, key));
    // With this call after each key the batch never holds more than one character, so the 255
    // limit is tested for each character alone. In a burst it is tested for the batch as a whole.
    if (!burst) note(putPending(line));
  }
  // Puts what a burst left waiting. In a slow run the batch is already empty here, and putting an
  // empty batch adds no beep.
  note(putPending(line));
  return out;
}

constexpr bool SLOW = false;
constexpr bool BURST = true;
// A control key arrives as a plain character with a code below 0x20 and no modifier: Ctrl+B is
// 0x02, B being the second letter. Key::character('x', CTRL) is a different key, which the table
// ignores.
constexpr Key CTRL_B = chr(0x02), CTRL_C = chr(0x03), CTRL_E = chr(0x05), CTRL_F = chr(0x06),
              CTRL_G = chr(0x07), BACKSPACE = chr(0x08), TAB = chr(0x09), CTRL_J = chr(0x0A),
              CTRL_K = chr(0x0B), CTRL_L = chr(0x0C), ENTER = chr(0x0D), CTRL_N = chr(0x0E),
              CTRL_R = chr(0x12), CTRL_T = chr(0x14), CTRL_U = chr(0x15), ESC = chr(0x1B),
              CTRL_BACKSLASH = chr(0x1C), CTRL_RIGHT_BRACKET = chr(0x1D), CTRL_CARET = chr(0x1E),
              CTRL_UNDERSCORE = chr(0x1F);

// Five places short of the limit of 255, so five more characters fit at the end and a sixth does
// not.
const std::string S250(250, 'x');
const std::string S255(255, 'x');

struct Case {
  const char* name;
  std::string text;  // the line before the keys
  // An index from 0 up to the length of the text; equal to the length, it stands just after the
  // last character.
  std::size_t cursor;
  bool insertMode;
  Keys keys;
  // Decides the result near the limit. At 250, six characters typed slowly give five taken and one
  // beep, while a burst of ten is refused whole with a single beep.
  bool burst;
  std::string wantText;
  std::size_t wantCursor;
  bool wantInsertMode;
  // This and the next member have defaults so that rows which expect no beep and no end of the
  // line can leave them out.
  int wantBeeps = 0;
  EditOutcome wantOutcome = EditOutcome::Continue;
};

TEST(LineEditor, KeyTable) {
  // Two sums decide the limit. Overwriting counts from the cursor: ten characters at 245 end at
  // 255 and are taken, at 246 they would end at 256 and are refused. Inserting counts from the
  // length wherever the cursor is: 250 + 5 fits, 250 + 6 does not. In the row of 17, the last key
  // forces out the first 16, which fail at 250 + 16 = 266; the G then starts a new batch and fits
  // at 251.
  const Case cases[] = {
      // clang-format off
      // Typed characters.
      {"letters", "", 0, false, typed("AB"), SLOW, "AB", 2, false},
      {"byte 0xFF", "", 0, false, {chr(0xFF), chr(0x80)}, SLOW, "\xFF\x80", 2, false},
      {"typed control characters", "", 0, false,
       {chr(0x01), chr(0x04), chr(0x0F), chr(0x10), chr(0x11), chr(0x13), chr(0x16), chr(0x17), chr(0x18), chr(0x19), chr(0x1A)}, SLOW,
       "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 11, false},
      {"overwrite in the middle", "ABCD", 1, false, typed("xy"), SLOW, "AxyD", 3, false},
      {"overwrite past the end", "ABCD", 3, false, typed("xyz"), SLOW, "ABCxyz", 6, false},
      {"insert in the middle", "ABCD", 1, true, typed("xy"), SLOW, "AxyBCD", 3, true},
      // Edge cases of the key table.
      {"Home then WXYZ overwrites", "", 0, false,
       typed("ABCD") + Keys{KEY_HOME} + typed("WXYZ"), SLOW,
       "WXYZ", 4, false},
      {"Home, Ins then WXYZ inserts", "", 0, false,
       typed("ABCD") + Keys{KEY_HOME, KEY_INSERT} + typed("WXYZ"), SLOW,
       "WXYZABCD", 4, true},
      {"Backspace on an empty line", "", 0, false, {BACKSPACE}, SLOW, "", 0, false},
      {"Backspace at the start of ABC", "ABC", 0, false, {BACKSPACE}, SLOW, "BC", 0, false},
      {"Right at the end of 1987", "1987", 4, false, {KEY_RIGHT}, SLOW, "1987 ", 5, false},
      {"Tab at index 0", "", 0, false, {TAB}, SLOW, std::string(8, ' '), 8, false},
      {"Tab at index 5", "ABCDE", 5, false, {TAB}, SLOW, "ABCDE   ", 8, false},
      {"Ctrl+Right from 0 in A1 B2", "A1 B2", 0, false, {KEY_CTRL_RIGHT}, SLOW, "A1 B2", 3, false},
      {"Ctrl+Left from the end of A1 B2", "A1 B2", 5, false, {KEY_CTRL_LEFT}, SLOW,
       "A1 B2", 3, false},
      {"Ctrl+Left twice from the end of A1 B2", "A1 B2", 5, false,
       {KEY_CTRL_LEFT, KEY_CTRL_LEFT}, SLOW,
       "A1 B2", 0, false},
      {"Up beeps", "AB", 1, false, {KEY_UP}, SLOW, "AB", 1, false, 1},
      {"Down beeps", "AB", 1, false, {KEY_DOWN}, SLOW, "AB", 1, false, 1},
      {"F1 does nothing", "AB", 1, true, {Key::function(1)}, SLOW, "AB", 1, true},
      {"Enter in the middle takes the whole line", "1987", 2, false, {ENTER}, SLOW,
       "1987", 2, false, 0, EditOutcome::Enter},
      // Every other key of the table, with its effect on insertMode.
      {"Enter ends insert mode", "AB", 2, true, {ENTER}, SLOW,
       "AB", 2, false, 0, EditOutcome::Enter},
      {"Backspace in the middle keeps insert mode", "ABC", 2, true, {BACKSPACE}, SLOW,
       "AC", 1, true},
      {"Backspace at the end", "ABC", 3, false, {BACKSPACE}, SLOW, "AB", 2, false},
      {"Del under the cursor keeps insert mode", "ABC", 1, true, {KEY_DELETE}, SLOW, "AC", 1, true},
      {"Del at the end does nothing", "ABC", 3, false, {KEY_DELETE}, SLOW, "ABC", 3, false},
      {"Esc empties the line", "ABC", 2, true, {ESC}, SLOW, "", 0, false},
      {"Ctrl+U empties the line", "ABC", 2, true, {CTRL_U}, SLOW, "", 0, false},
      {"Ctrl+End deletes to the end", "ABCD", 1, true, {KEY_CTRL_END}, SLOW, "A", 1, false},
      {"Ctrl+E deletes to the end", "ABCD", 2, true, {CTRL_E}, SLOW, "AB", 2, false},
      {"Ctrl+K goes to the start", "ABCD", 3, true, {CTRL_K}, SLOW, "ABCD", 0, false},
      {"End goes to the end", "ABCD", 1, true, {KEY_END}, SLOW, "ABCD", 4, false},
      {"Ctrl+N goes to the end", "ABCD", 1, true, {CTRL_N}, SLOW, "ABCD", 4, false},
      {"Left", "ABCD", 2, true, {KEY_LEFT}, SLOW, "ABCD", 1, false},
      {"Ctrl+] is Left", "ABCD", 2, false, {CTRL_RIGHT_BRACKET}, SLOW, "ABCD", 1, false},
      {"Ctrl+] keeps insert mode", "ABCD", 2, true, {CTRL_RIGHT_BRACKET}, SLOW, "ABCD", 1, true},
      {"Left at the start does nothing", "ABCD", 0, false, {KEY_LEFT}, SLOW, "ABCD", 0, false},
      {"Right in the middle", "ABCD", 2, true, {KEY_RIGHT}, SLOW, "ABCD", 3, false},
      {"Ctrl+\\ is Right, typing a blank at the end", "AB", 2, false, {CTRL_BACKSLASH}, SLOW,
       "AB ", 3, false},
      {"Ctrl+\\ keeps insert mode", "ABCD", 1, true, {CTRL_BACKSLASH}, SLOW, "ABCD", 2, true},
      {"Right at the end of a full line beeps", S255, 255, false, {KEY_RIGHT}, SLOW,
       S255, 255, false, 1},
      {"Ctrl+B inside a word goes to its start", "AB CDE", 4, true, {CTRL_B}, SLOW,
       "AB CDE", 3, false},
      {"Ctrl+Left with no word before stays", "  AB", 1, false, {KEY_CTRL_LEFT}, SLOW,
       "  AB", 1, false},
      {"Ctrl+Left skips separators", "AB.,;CD", 5, false, {KEY_CTRL_LEFT}, SLOW,
       "AB.,;CD", 0, false},
      {"Ctrl+F from a separator", "AB  CD", 2, true, {CTRL_F}, SLOW, "AB  CD", 4, false},
      {"Ctrl+Right with no word after goes to the end", "AB  ", 0, false, {KEY_CTRL_RIGHT}, SLOW,
       "AB  ", 4, false},
      {"Tab at index 8", "ABCDEFGH", 8, false, {TAB}, SLOW,
       "ABCDEFGH" + std::string(8, ' '), 16, false},
      {"Tab overwrites in overwrite mode", "ABCDEFGHIJ", 0, false, {TAB}, SLOW,
       "        IJ", 8, false},
      {"Tab inserts in insert mode", "AB", 1, true, {TAB}, SLOW, "A       B", 8, true},
      {"Tab that would pass 255 is refused whole", S250, 250, false, {TAB}, SLOW,
       S250, 250, false, 1},
      {"Ins switches insert mode on", "AB", 1, false, {KEY_INSERT}, SLOW, "AB", 1, true},
      {"Ctrl+R switches insert mode off", "AB", 1, true, {CTRL_R}, SLOW, "AB", 1, false},
      {"Ctrl+J does nothing but ends insert mode", "AB", 1, true, {CTRL_J}, SLOW, "AB", 1, false},
      {"Ctrl+C breaks with the cursor at the end", "ABCD", 1, true, {CTRL_C}, SLOW,
       "ABCD", 4, false, 0, EditOutcome::Break},
      {"Ctrl+Break breaks with the cursor at the end", "ABCD", 0, false, {KEY_CTRL_BREAK}, SLOW,
       "ABCD", 4, false, 0, EditOutcome::Break},
      {"Ctrl+T keeps insert mode", "AB", 1, true, {CTRL_T}, SLOW, "AB", 1, true},
      {"F12 does nothing", "AB", 1, false, {Key::function(12)}, SLOW, "AB", 1, false},
      {"an ignored key", "AB", 1, true, {KEY_IGNORED}, SLOW, "AB", 1, true},
      {"code 0 is ignored", "AB", 1, true, {chr(0x00)}, SLOW, "AB", 1, true},
      {"a combination outside the table is ignored", "AB", 1, true,
       {Key::named(NamedKey::Left, ALT | SHIFT), Key::character('x', CTRL)}, SLOW, "AB", 1, true},
      // The 255 limit and the pending batch.
      {"256th character beeps", S255, 255, false, typed("y"), SLOW, S255, 255, false, 1},
      {"overwrite inside a full line", S255, 0, false, typed("yy"), SLOW,
       "yy" + S255.substr(2), 2, false},
      {"insert into a full line beeps", S255, 0, true, typed("y"), SLOW, S255, 0, true, 1},
      {"burst of 10 at 250 is refused whole", S250, 250, false, typed("0123456789"), BURST,
       S250, 250, false, 1},
      {"10 at 250 typed one by one", S250, 250, false, typed("012345"), SLOW,
       S250 + "01234", 255, false, 1},
      {"burst that ends exactly at 255", S250, 245, false, typed("0123456789"), BURST,
       S250.substr(0, 245) + "0123456789", 255, false},
      {"burst that ends at 256", S250, 246, false, typed("0123456789"), BURST, S250, 246, false, 1},
      {"insert burst with L + n over 255", S250, 0, true, typed("012345"), BURST, S250, 0, true, 1},
      {"insert burst with L + n at 255", S250, 0, true, typed("01234"), BURST,
       "01234" + S250, 5, true},
      {"17 at 250: the first 16 refused, the 17th taken", S250, 250, false,
       typed("0123456789ABCDEFG"), BURST,
       S250 + "G", 251, false, 1},
      {"an editing key puts the batch first", "", 0, false,
       typed("AB") + Keys{KEY_HOME} + typed("x"), BURST,
       "xB", 1, false},
      {"a beeping key puts the batch first", "", 0, false,
       typed("AB") + Keys{KEY_UP} + typed("C"), BURST,
       "ABC", 3, false, 1},
      {"an ignored key leaves the batch waiting", S250, 250, false,
       typed("012") + Keys{Key::function(1), KEY_IGNORED} + typed("345"), BURST,
       S250, 250, false, 1},
      {"Esc with a batch pending empties everything", "AB", 2, false,
       typed("CD") + Keys{ESC}, BURST,
       "", 0, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Each row starts from its own line with nothing pending, so no row depends on the one before
    // it.
    TypedLine line{c.text, c.cursor, c.insertMode, ""};
    const Outcome out = feed(line, c.keys, c.burst);
    EXPECT_EQ(line.text, c.wantText) << c.name;
    EXPECT_EQ(line.cursor, c.wantCursor) << c.name;
    EXPECT_EQ(line.insertMode, c.wantInsertMode) << c.name;
    EXPECT_EQ(out.beeps, c.wantBeeps) << c.name;
    EXPECT_EQ(out.last, c.wantOutcome) << c.name;
    // The batch must be gone even when it was refused; otherwise its characters would come back
    // with the next put.
    EXPECT_TRUE(line.pending.empty()) << c.name;
  }
}

// The keys without an action: the beeping ones, and those that do nothing at all. Either
// way the line stays as it was (how each treats a waiting batch is in KeyTable).
TEST(LineEditor, KeysWithoutAnActionChangeNothing) {
  // Each key with the number of beeps it must give.
  std::vector<std::pair<Key, int>> keysAndBeeps = {
      {KEY_UP, 1},
      {KEY_DOWN, 1},
      {KEY_CTRL_HOME, 1},
      {KEY_CTRL_PAGE_DOWN, 1},
      {KEY_PAGE_UP, 1},
      {KEY_PAGE_DOWN, 1},
      {KEY_CTRL_PAGE_UP, 1},
      {KEY_SHIFT_TAB, 1},
      {KEY_CTRL_PRTSC, 1},
      {KEY_CTRL_2, 1},
      {CTRL_G, 1},
      {CTRL_L, 1},
      {CTRL_CARET, 1},
      {CTRL_UNDERSCORE, 1},
      {KEY_IGNORED, 0},
      {chr(0x00), 0},
      // Combinations no key table names.
      {Key::named(NamedKey::Up, ALT), 0},
      {Key::character('a', CTRL), 0},
      {Key::named(NamedKey::Break), 0},
  };
  // The letters are capitals, as a key with Alt carries them here: Alt+A is 'A' with ALT.
  for (int i = 0; i < 26; ++i)
    keysAndBeeps.push_back({Key::character(static_cast<unsigned char>('A' + i), ALT), 1});
  // The string_view leaves out the terminating zero, which a loop over the bare literal would take
  // as a thirteenth key.
  for (const char c : std::string_view("1234567890-="))
    keysAndBeeps.push_back({Key::character(static_cast<unsigned char>(c), ALT), 1});
  for (int i = 1; i <= 12; ++i) {
    keysAndBeeps.push_back({Key::function(i, SHIFT), 1});
    keysAndBeeps.push_back({Key::function(i, CTRL), 1});
    keysAndBeeps.push_back({Key::function(i, ALT), 1});
    // Only the plain function key is silent; the same key with Shift, Ctrl or Alt beeps.
    keysAndBeeps.push_back({Key::function(i), 0});
  }
  for (const auto& [key, beeps] : keysAndBeeps) {
    // The cursor stands inside the text so that a deletion or a move either way would show. Insert
    // mode is on because some keys that seem to do nothing, such as Ctrl+J, still end it.
    TypedLine line{"ABC", 1, true, ""};
    const EditEffect effect = applyKey(line, key);
    EXPECT_EQ(effect.beeps, beeps) << key;
    // Tests that there is no index at all. Index 0 would be a real change at the start of the line
    // and would fail here.
    EXPECT_FALSE(effect.redrawFrom) << key;
    EXPECT_EQ(line.text, "ABC") << key;
    EXPECT_EQ(line.cursor, 1u) << key;
    EXPECT_TRUE(line.insertMode) << key;
  }
}

TEST(LineEditor, TypedCharactersWaitInABatchOfSixteen) {
  TypedLine line;
  for (int i = 0; i < 16; ++i) {
    // While characters only collect in the batch, the line has not changed and there is nothing to
    // redraw.
    EXPECT_FALSE(applyKey(line, chr(static_cast<unsigned char>('a' + i))).redrawFrom);
  }
  EXPECT_EQ(line.pending.size(), 16u);
  EXPECT_TRUE(line.text.empty());
  // The batch is full, so this key first puts the sixteen waiting characters into the line and
  // then starts a new batch with itself.
  const EditEffect seventeenth = applyKey(line, chr('q'));
  // The sixteen went in at index 0 of an empty line. An effect without an index would not equal 0
  // and would fail.
  EXPECT_EQ(seventeenth.redrawFrom, 0u);
  EXPECT_EQ(line.text, "abcdefghijklmnop");
  EXPECT_EQ(line.pending, "q");
}

TEST(LineEditor, EffectNamesTheFirstChangedIndexAndTheOldLength) {
  const struct {
    const char* name;
    TypedLine line;
    Keys keys;
    // The lowest index whose character changed, or nullopt if only the cursor moved or nothing was
    // left to delete. When the key also puts a batch, both changes count: XY put at 1 and then Esc
    // gives 0, while XY put at 3 and then Backspace, which removes index 4, gives 3.
    std::optional<std::size_t> redrawFrom;
    // The length before the key and before any batch it put: "AB" with XY pending gives 2, not 4.
    // Compared with the new length it tells how many places at the end fell free, one after a
    // Backspace in "ABCD".
    std::size_t oldLength;
    bool toggle;
  } cases[] = {
      {"cursor move", {"ABCD", 2, false, ""}, {KEY_HOME}, std::nullopt, 4, false},
      {"Backspace", {"ABCD", 2, false, ""}, {BACKSPACE}, 1, 4, false},
      {"Del", {"ABCD", 2, false, ""}, {KEY_DELETE}, 2, 4, false},
      {"Esc", {"ABCD", 2, false, ""}, {ESC}, 0, 4, false},
      {"Esc on an empty line", {"", 0, false, ""}, {ESC}, std::nullopt, 0, false},
      {"Ctrl+E", {"ABCD", 3, false, ""}, {CTRL_E}, 3, 4, false},
      {"Ctrl+E at the end", {"ABCD", 4, false, ""}, {CTRL_E}, std::nullopt, 4, false},
      {"pending batch then Home", {"AB", 2, false, "XY"}, {KEY_HOME}, 2, 2, false},
      {"pending batch then Backspace", {"ABC", 3, false, "XY"}, {BACKSPACE}, 3, 3, false},
      {"pending batch then Esc", {"ABC", 1, false, "XY"}, {ESC}, 0, 3, false},
      {"Ctrl+T", {"AB", 1, false, ""}, {CTRL_T}, std::nullopt, 2, true},
      {"Right at the end", {"AB", 2, false, ""}, {KEY_RIGHT}, 2, 2, false},
  };
  for (const auto& c : cases) {
    // A copy, because the table is const and applyKey changes the line it is given.
    TypedLine line = c.line;
    // Guards the keys[0] below, which must not be read from an empty list. Being an ASSERT, it
    // ends the test at once. One key per row also keeps the effect that of a single call.
    ASSERT_EQ(c.keys.size(), 1u) << c.name;
    const EditEffect effect = applyKey(line, c.keys[0]);
    EXPECT_EQ(effect.redrawFrom, c.redrawFrom) << c.name;
    EXPECT_EQ(effect.oldLength, c.oldLength) << c.name;
    EXPECT_EQ(effect.toggleFunctionKeyLine, c.toggle) << c.name;
  }
}

TEST(LineEditor, PutPendingReportsWhereTheBatchWent) {
  // Starts with a batch already waiting in insert mode, so putPending is tested without applyKey.
  // The xy goes in before the B at index 1, and the length reported is the 4 from before it went
  // in.
  TypedLine line{"ABCD", 1, true, "xy"};
  const EditEffect effect = putPending(line);
  EXPECT_EQ(effect.redrawFrom, 1u);
  EXPECT_EQ(effect.oldLength, 4u);
  EXPECT_EQ(effect.beeps, 0);
  EXPECT_EQ(line.text, "AxyBCD");
  // The second call shows that the first one emptied the batch; a batch left in place would be
  // inserted twice.
  EXPECT_EQ(putPending(line).redrawFrom, std::nullopt);  // nothing left to put
}

}  // namespace
}  // namespace booklist
