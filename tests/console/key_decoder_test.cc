// Key decoding of the byte sequences that xterm, tmux/screen, rxvt and the Linux console send.
#include "console/key_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <thread>

#include <string>
#include <vector>

#include "host/terminal/terminal_description.h"
#include "support/process.h"
#include "support/tmux.h"

namespace booklist {
namespace {

constexpr Key chr(unsigned char code) {
  return Key::character(code);
}

std::string visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7F) {
      static constexpr char HEX[] = "0123456789ABCDEF";
      out += "\\x";
      out += HEX[b >> 4];
      out += HEX[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Decodes a whole buffer as the console does once the input has gone quiet.
std::vector<Key> decodeAll(std::string_view bytes) {
  std::vector<Key> keys;
  while (!bytes.empty()) {
    const auto key = decodeKey(bytes, true);
    if (!key || key->length == 0 || key->length > bytes.size()) {
      ADD_FAILURE() << "no progress at " << visible(bytes);
      break;
    }
    keys.push_back(key->key);
    bytes.remove_prefix(key->length);
  }
  return keys;
}

TEST(KeyDecoder, OneKeySequences) {
  const struct {
    std::string bytes;
    Key key;
  } cases[] = {
      // Single bytes.
      {"a", chr('a')},
      {"~", chr('~')},
      {" ", chr(' ')},
      {"\r", chr(0x0D)},
      {"\n", chr(ENTER)},  // LF: some terminals' keypad Enter
      {"\t", chr(0x09)},
      {"\x7F", chr(0x08)},  // the Backspace key
      {"\x08", chr(0x08)},
      {std::string(1, '\0'), KEY_CTRL_2},
      {"\x03", chr(0x03)},
      {"\x01", chr(0x01)},
      {"\x1C", chr(0x1C)},
      {"\x1F", chr(0x1F)},
      // xterm cursor keys, normal and application mode.
      {"\x1b[A", KEY_UP},
      {"\x1b[B", KEY_DOWN},
      {"\x1b[C", KEY_RIGHT},
      {"\x1b[D", KEY_LEFT},
      {"\x1b[H", KEY_HOME},
      {"\x1b[F", KEY_END},
      {"\x1bOA", KEY_UP},
      {"\x1bOB", KEY_DOWN},
      {"\x1bOC", KEY_RIGHT},
      {"\x1bOD", KEY_LEFT},
      {"\x1bOH", KEY_HOME},
      {"\x1bOF", KEY_END},
      // xterm modifiers.
      {"\x1b[1;5D", KEY_CTRL_LEFT},
      {"\x1b[1;5C", KEY_CTRL_RIGHT},
      {"\x1b[1;5H", KEY_CTRL_HOME},
      {"\x1b[1;5F", KEY_CTRL_END},
      {"\x1b[1;2D", KEY_LEFT},        // Shift changes nothing
      {"\x1b[1;3D", KEY_IGNORED},     // Alt+Left has no action
      {"\x1b[1;6C", KEY_CTRL_RIGHT},  // Ctrl+Shift
      {"\x1b[1;7H", KEY_CTRL_HOME},   // Ctrl+Alt
      {"\x1b[1;5A", KEY_IGNORED},     // Ctrl+Up has no action
      {"\x1b[5;5~", KEY_CTRL_PAGE_UP},
      {"\x1b[6;5~", KEY_CTRL_PAGE_DOWN},
      {"\x1b[3;5~", KEY_IGNORED},
      {"\x1b[Z", KEY_SHIFT_TAB},
      {"\x1b\t", KEY_SHIFT_TAB},           // Linux console
      {"\x1bP1$r2 q\x1b\\", KEY_IGNORED},  // a late answer to the cursor-style request
      {"\x1bP0$r\x1b\\", KEY_IGNORED},
      // VT220 editing keys (tmux and screen send 1~ and 4~ for Home and End).
      {"\x1b[1~", KEY_HOME},
      {"\x1b[2~", KEY_INSERT},
      {"\x1b[3~", KEY_DELETE},
      {"\x1b[4~", KEY_END},
      {"\x1b[5~", KEY_PAGE_UP},
      {"\x1b[6~", KEY_PAGE_DOWN},
      {"\x1b[7~", KEY_HOME},  // rxvt
      {"\x1b[8~", KEY_END},
      // Function keys: xterm and tmux F1-F4 as SS3, F5-F12 as CSI n ~.
      {"\x1bOP", Key::function(1)},
      {"\x1bOQ", Key::function(2)},
      {"\x1bOR", Key::function(3)},
      {"\x1bOS", Key::function(4)},
      {"\x1b[15~", Key::function(5)},
      {"\x1b[17~", Key::function(6)},
      {"\x1b[18~", Key::function(7)},
      {"\x1b[19~", Key::function(8)},
      {"\x1b[20~", Key::function(9)},
      {"\x1b[21~", Key::function(10)},
      {"\x1b[23~", Key::function(11)},
      {"\x1b[24~", Key::function(12)},
      {"\x1b[11~", Key::function(1)},  // rxvt, VT220
      {"\x1b[14~", Key::function(4)},
      {"\x1b[[A", Key::function(1)},  // Linux console
      {"\x1b[[E", Key::function(5)},
      // Function keys with modifiers.
      {"\x1b[1;2P", Key::function(1, SHIFT)},
      {"\x1b[1;5Q", Key::function(2, CTRL)},
      {"\x1b[1;3S", Key::function(4, ALT)},
      {"\x1bO2P", Key::function(1, SHIFT)},
      {"\x1b[15;2~", Key::function(5, SHIFT)},
      {"\x1b[24;5~", Key::function(12, CTRL)},
      {"\x1b[17;3~", Key::function(6, ALT)},
      {"\x1b[25~", Key::function(3, SHIFT)},  // Linux console and rxvt Shift+F3
      {"\x1b[34~", Key::function(10, SHIFT)},
      {"\x1b[11^", Key::function(1, CTRL)},  // rxvt
      {"\x1b[12$", Key::function(2, SHIFT)},
      {"\x1bOd", KEY_CTRL_LEFT},
      {"\x1bOc", KEY_CTRL_RIGHT},
      {"\x1b\x1b[A", KEY_IGNORED},  // rxvt Alt+Up
      {"\x1b\x1bOP", Key::function(1, ALT)},
      // Keypad in application mode.
      {"\x1bOM", chr(0x0D)},
      {"\x1bOq", chr('1')},
      {"\x1bOk", chr('+')},
      // Alt as an ESC prefix.
      {"\x1b"
       "a",
       Key::character('A', ALT)},
      {"\x1bZ", Key::character('Z', ALT)},
      {"\x1b"
       "1",
       Key::character('1', ALT)},
      {"\x1b"
       "0",
       Key::character('0', ALT)},
      {"\x1b-", Key::character('-', ALT)},
      {"\x1b=", Key::character('=', ALT)},
      {"\x1b.", KEY_IGNORED},
      {"\x1b\x7F", KEY_IGNORED},
      {"\x1b\xC3\xA9", KEY_IGNORED},  // Alt+é
      // Markers and sequences without a key.
      {"\x1b[200~", KEY_IGNORED},
      {"\x1b[201~", KEY_IGNORED},
      {"\x1b[99~", KEY_IGNORED},
      {"\x1b[I", KEY_IGNORED},  // focus in
      {"\x1b[<0;12;5M", KEY_IGNORED},
      {"\x1b[?1;2c", KEY_IGNORED},
      {"\x1b[1 q", KEY_IGNORED},
      {"\x1bOz", KEY_IGNORED},
      {"\x1b[[Z", KEY_IGNORED},
      // UTF-8 characters with a code-page-437 glyph, and without one.
      {"\xC3\xA9", chr(0x82)},        // é
      {"\xC3\x87", chr(0x80)},        // Ç
      {"\xE2\x96\x91", chr(0xB0)},    // ░
      {"\xE2\x94\x80", chr(0xC4)},    // ─
      {"\xC2\xA0", chr(0xFF)},        // no-break space
      {"\xE2\x8C\x82", chr(0x7F)},    // ⌂
      {"\xE2\x98\xBA", chr(0x01)},    // ☺ is typed as the character 0x01
      {"\xE2\x86\x91", chr(0x18)},    // ↑
      {"\xE2\x99\xA5", KEY_IGNORED},  // ♥ is 0x03, which would break the run
      {"\xE2\x86\x90", KEY_IGNORED},  // ← is 0x1B, which would empty the line
      {"\xE2\x99\xAA", KEY_IGNORED},  // ♪ is 0x0D, which would end the line
      {"\xE2\x82\xAC", KEY_IGNORED},  // € has no glyph
      {"\xF0\x9F\x98\x80", KEY_IGNORED},
  };
  for (const auto& c : cases) {
    const auto key = decodeKey(c.bytes, false);
    ASSERT_TRUE(key) << visible(c.bytes);
    EXPECT_EQ(key->key, c.key) << visible(c.bytes);
    EXPECT_EQ(key->length, c.bytes.size()) << visible(c.bytes);
    // Whole sequences decode the same when the input has gone quiet.
    const auto idle = decodeKey(c.bytes, true);
    ASSERT_TRUE(idle) << visible(c.bytes);
    EXPECT_EQ(idle->key, c.key) << visible(c.bytes);
    EXPECT_EQ(idle->length, c.bytes.size()) << visible(c.bytes);
  }
}

TEST(KeyDecoder, IncompleteSequencesWaitUntilTheInputIsIdle) {
  const struct {
    std::string bytes;
    Key idleKey;
  } cases[] = {
      {"\x1b", chr(0x1B)},  // a lone ESC is the Esc key
      {"\x1b[", KEY_IGNORED},
      {"\x1b[1", KEY_IGNORED},
      {"\x1b[1;", KEY_IGNORED},
      {"\x1b[1;5", KEY_IGNORED},
      {"\x1b[15", KEY_IGNORED},
      {"\x1b[[", KEY_IGNORED},
      {"\x1bO", Key::character('O', ALT)},
      {"\x1bO5", KEY_IGNORED},
      {"\x1bP", Key::character('P', ALT)},
      {"\x1b\x1b", chr(0x1B)},
      {"\x1b\x1b[", KEY_IGNORED},
      {"\xC3", KEY_IGNORED},
      {"\xE2\x96", KEY_IGNORED},
      {"\xF0\x9F\x98", KEY_IGNORED},
      {"\x1b\xE2", KEY_IGNORED},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeKey(c.bytes, false)) << visible(c.bytes);
    const auto idle = decodeKey(c.bytes, true);
    ASSERT_TRUE(idle) << visible(c.bytes);
    EXPECT_EQ(idle->key, c.idleKey) << visible(c.bytes);
    // A lone ESC and a doubled one give one Esc at a time; the rest is taken whole.
    const std::size_t wantLength = c.idleKey == chr(0x1B) ? 1 : c.bytes.size();
    EXPECT_EQ(idle->length, wantLength) << visible(c.bytes);
  }
  EXPECT_FALSE(decodeKey("", false));
  EXPECT_FALSE(decodeKey("", true));
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
  // The console appends each read to what is left and decodes again.
  const std::string sequence = "\x1b[1;5D";
  for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
    EXPECT_FALSE(decodeKey(sequence.substr(0, cut), false)) << "cut at " << cut;
    const auto whole = decodeKey(sequence, false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->key, KEY_CTRL_LEFT);
  }
  const std::string utf8 = "\xE2\x96\x91x";
  EXPECT_FALSE(decodeKey(utf8.substr(0, 2), false));
  const auto glyph = decodeKey(utf8, false);
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->key, chr(0xB0));
  EXPECT_EQ(glyph->length, 3u);
}

TEST(KeyDecoder, StreamsOfKeys) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"ab\x1b[Dc\r", {chr('a'), chr('b'), KEY_LEFT, chr('c'), chr(0x0D)}},
      {"\x1b[A\x1b[B", {KEY_UP, KEY_DOWN}},
      {"\x1b[200~19\x1b[201~", {KEY_IGNORED, chr('1'), chr('9'), KEY_IGNORED}},
      {"\x1b\x1b", {chr(0x1B), chr(0x1B)}},
      // Malformed UTF-8 is ignored up to the byte that breaks it; no byte of it is typed.
      {"\x80x", {KEY_IGNORED, chr('x')}},
      {"\xC3x", {KEY_IGNORED, chr('x')}},
      {"\xE2\x96x", {KEY_IGNORED, chr('x')}},
      {"\xC0\xAF", {KEY_IGNORED, KEY_IGNORED}},  // overlong
      {"\xE0\x80\xAF", {KEY_IGNORED, KEY_IGNORED, KEY_IGNORED}},
      {"\xED\xA0\x80", {KEY_IGNORED, KEY_IGNORED, KEY_IGNORED}},  // surrogate
      {"\xF4\x90\x80\x80", {KEY_IGNORED, KEY_IGNORED, KEY_IGNORED, KEY_IGNORED}},
      {"\xFFz", {KEY_IGNORED, chr('z')}},
      {"\xC3\xA9\xC3", {chr(0x82), KEY_IGNORED}},
      // A sequence broken by a control byte ends there; the byte is its own key.
      {"\x1b[1\r", {KEY_IGNORED, chr(0x0D)}},
      {"\x1b[1;5\x1b[C", {KEY_IGNORED, KEY_RIGHT}},
      {"\x1bO\x1b", {KEY_IGNORED, chr(0x1B)}},
      {"\x1b[\xC3\xA9", {KEY_IGNORED, chr(0x82)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes), c.keys) << visible(c.bytes);
  }
}

// What st sends with its keypad in each mode: in normal mode (no smkx) Insert and Delete
// are ESC [ 4 h and ESC [ P; in application mode (smkx, ESC [ ? 1 h ESC =) the strings of
// its terminfo entry. Every one is its key, with the entry's strings known and without.
TEST(KeyDecoder, KeysSentBySt) {
  const auto description =
      readTerminalDescription("st-256color", terminfoFolders(*makeProcessHost()));
  ASSERT_TRUE(description) << "no st-256color entry (scripts/setup installs ncurses-term)";
  const std::vector<KeySequence> own = keySequences(description->keys);
  const struct {
    const char* bytes;
    Key key;
  } normal[] =
      {
          {"\x1b[4h", KEY_INSERT},      {"\x1b[P", KEY_DELETE},
          {"\x1b[H", KEY_HOME},         {"\x1b[4~", KEY_END},
          {"\x1b[5~", KEY_PAGE_UP},     {"\x1b[6~", KEY_PAGE_DOWN},
          {"\x1b[A", KEY_UP},           {"\x1b[D", KEY_LEFT},
          {"\x1bOP", Key::function(1)}, {"\x1b[1;2P", Key::function(1, SHIFT)},
      },
    application[] = {
        {"\x1b[2~", KEY_INSERT},      {"\x1b[3~", KEY_DELETE},
        {"\x1b[1~", KEY_HOME},        {"\x1b[4~", KEY_END},
        {"\x1b[5~", KEY_PAGE_UP},     {"\x1b[6~", KEY_PAGE_DOWN},
        {"\x1bOA", KEY_UP},           {"\x1bOD", KEY_LEFT},
        {"\x1bOP", Key::function(1)}, {"\x1b[15~", Key::function(5)},
    };
  for (const auto* mode : {&normal, &application}) {
    for (const auto& c : *mode) {
      for (const bool withOwn : {false, true}) {
        const std::span<const KeySequence> keys =
            withOwn ? std::span<const KeySequence>(own) : std::span<const KeySequence>();
        const auto key = decodeKey(c.bytes, false, keys);
        ASSERT_TRUE(key) << visible(c.bytes);
        EXPECT_EQ(key->key, c.key) << visible(c.bytes) << (withOwn ? " with st's strings" : "");
        EXPECT_EQ(key->length, std::strlen(c.bytes)) << visible(c.bytes);
      }
    }
  }
}

// A terminal's own strings come before the usual table, the longest first, and a string
// cut short waits for its rest.
TEST(KeyDecoder, TheTerminalsOwnStringsComeFirst) {
  const std::vector<KeySequence> own = keySequences({{KEY_HOME, "\x1b[9~"},
                                                     {KEY_DELETE, "\x1b[3~"},
                                                     {Key::function(12), "\x1b[3~x"},
                                                     {KEY_SHIFT_TAB, "\x1bZ"}});
  const struct {
    const char* bytes;
    Key key;
    std::size_t length;
  } cases[] = {
      {"\x1b[9~", KEY_HOME, 4},
      {"\x1b[3~", KEY_DELETE, 4},
      {"\x1b[3~x", Key::function(12), 5},
      {"\x1bZ", KEY_SHIFT_TAB, 2},
      {"\x1bz", Key::character('Z', ALT), 2},
      {"\x1b[A", KEY_UP, 3},
  };
  for (const auto& c : cases) {
    const auto key = decodeKey(c.bytes, true, own);
    ASSERT_TRUE(key) << visible(c.bytes);
    EXPECT_EQ(key->key, c.key) << visible(c.bytes);
    EXPECT_EQ(key->length, c.length) << visible(c.bytes);
  }
  EXPECT_FALSE(decodeKey("\x1b[9", false, own));
  EXPECT_FALSE(decodeKey("\x1b[3~", false, own));  // F12's string may follow
}

// The answers to the start's requests among keys, fed a byte at a time as they are read:
// each answer comes out as an answer, never as keys, and the keys around it keep their
// order. One that goes on too long is cut at MAX_ANSWER_LENGTH bytes (the console drops
// its rest).
TEST(KeyDecoder, AnswersAmongKeys) {
  const auto tokens = [](std::string_view bytes) {
    std::string out;
    std::string pending;
    const auto take = [&](bool idle) {
      while (const auto key = decodeKey(pending, idle)) {
        if (!key->answer) {
          const bool plain = key->key.isCharacter() && key->key.modifiers() == 0;
          out += plain ? std::string(1, static_cast<char>(key->key.code())) : "<k>";
        } else if (key->answer->kind == AnswerKind::CursorStyle) {
          out += "<style " + key->answer->cursorStyle + ">";
        } else if (key->answer->kind == AnswerKind::DeviceAttributes) {
          out += "<da>";
        } else {
          out += key->answer->restEnd == AnswerEnd::None ? "<drop>" : "<cut>";
        }
        pending.erase(0, key->length);
      }
    };
    for (const char c : bytes) {
      pending += c;
      take(false);
    }
    take(true);
    return out;
  };
  const struct {
    std::string bytes;
    std::string tokens;
  } cases[] = {
      {"1\x1bP1$r4 q\x1b\\9\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c87\r", "1<style 4>9<da>87\r"},
      {"\x1bP0$r6 q\x1b\\", "<style 6>"},     // older xterm
      {"\x1bP0$r\x1b\\", "<style >"},         // the request not understood
      {"\x1bP1$r123 q\x1b\\x", "<style >x"},  // no DECSCUSR number
      {"\x1b[?62;c", "<da>"},
      {"\x1bPa", "<k>a"},  // Alt+Shift+P, then a
      {"\x1b[?6", ""},     // its rest is waited for, however long the input is idle
      {"\x90"
       "1$r2 q\x9c",
       "<style 2>"},  // 8-bit introducer and terminator
      {"\x90"
       "0$r\x1b\\x",
       "<style >x"},
      {"\x9b?64;1;2c\x9b"
       "A",
       "<da><k>A"},  // no 8-bit CSI keys but the entry's own
      {"\x1bP1$r" + std::string(100, 'x') + "\x1b\\ab", "<cut>" + std::string(41, 'x') + "<k>ab"},
      {"\x1b[?" + std::string(100, '1') + "cab", "<cut>" + std::string(39, '1') + "cab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tokens(c.bytes), c.tokens) << visible(c.bytes);
}

// Once an answer's start is seen its rest is awaited even when the input goes idle: an
// answer split by a pause is still no keys. While the answers are due, a bare ESC P or
// ESC [ is awaited as well, unless it is a key of the terminal's own (F1 on a VT52).
TEST(KeyDecoder, AnAnswersStartWaitsForItsRest) {
  const std::vector<KeySequence> vt52 = {{"\x1bP", Key::function(1)}};
  const struct {
    std::string bytes;
    bool answersDue;
    std::span<const KeySequence> own;
    std::optional<Key> idleKey;  // empty: awaited
  } cases[] = {
      {"\x1bP1$r2 q", false, {}, std::nullopt},
      {"\x1b[?64;", false, {}, std::nullopt},
      {"\x90", false, {}, std::nullopt},
      {"\x90"
       "1$r",
       false,
       {},
       std::nullopt},
      {"\x9b?6", false, {}, std::nullopt},
      {"\x1bP", true, {}, std::nullopt},
      {"\x1b[", true, {}, std::nullopt},
      {"\x1bP", false, {}, Key::character('P', ALT)},
      {"\x1b[", false, {}, KEY_IGNORED},
      {"\x1bP", true, vt52, Key::function(1)},
      {"\x1bPx", true, {}, Key::character('P', ALT)},  // no answer goes on so
  };
  for (const auto& c : cases) {
    const auto idle = decodeKey(c.bytes, true, c.own, c.answersDue);
    ASSERT_EQ(idle.has_value(), c.idleKey.has_value()) << visible(c.bytes) << c.answersDue;
    if (idle) {
      EXPECT_EQ(idle->key, *c.idleKey) << visible(c.bytes) << c.answersDue;
    }
  }
}

// An entry's key strings whatever their first byte, by the console's rule: 8-bit
// introducers, a control byte followed by more, keypad Enter; a single control byte is the
// entry's key unless it is the entry's Backspace; printable starts and Esc, Tab, Enter
// alone are not taken.
TEST(KeyDecoder, EveryKeyStringOfTheEntryCounts) {
  const std::vector<KeyString> entry = {
      {KEY_UP,
       "\x9b"
       "A"},                        // amiga-8bit
      {Key::function(1), "\x1eq"},  // 6053
      {KEY_ENTER,
       "\x1b"
       "7"},
      {KEY_DOWN, "\n"},     // adm3a: LF is Down there
      {KEY_RIGHT, "\x0c"},  // adm3a: ^L
      {KEY_LEFT, "\x08"},   // ^H, also the Backspace below
      {KEY_BACKSPACE, "\x08"},
      {KEY_HOME, "A"},     // a typed character: not taken
      {KEY_END, "\x1b"},   // Esc alone: not taken
      {KEY_INSERT, "\t"},  // Tab alone: not taken
  };
  const std::vector<KeySequence> own = keySequences(entry);
  const struct {
    std::string bytes;
    Key key;
  } cases[] = {
      {"\x9b"
       "A",
       KEY_UP},
      {"\x1eq", Key::function(1)},
      {"\x1b"
       "7",
       chr(ENTER)},
      {"\n", KEY_DOWN},
      {"\x0c", KEY_RIGHT},
      {"\x08", chr(BACKSPACE)},
      {"A", chr('A')},
      {"\x1b", chr(ESC)},
      {"\t", chr(TAB)},
      {"\x1e", chr(0x1E)},  // alone, once the input is idle
  };
  for (const auto& c : cases) {
    const auto key = decodeKey(c.bytes, true, own);
    ASSERT_TRUE(key) << visible(c.bytes);
    EXPECT_EQ(key->key, c.key) << visible(c.bytes);
    EXPECT_EQ(key->length, c.bytes.size()) << visible(c.bytes);
  }
  EXPECT_FALSE(decodeKey("\x1e", false, own));  // its q may follow
}

TEST(KeyDecoder, OverlongSequenceIsTakenAsIgnored) {
  const std::string endless = "\x1b[" + std::string(100, '1');
  const auto key = decodeKey(endless, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, KEY_IGNORED);
  EXPECT_GT(key->length, 2u);
}

// What a real tmux (default TERM tmux-256color or screen) sends for named keys: each key
// is pressed inside a pane whose program copies the raw bytes to a file.
TEST(KeyDecoder, KeysSentByTmux) {
  if (!testkit::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* name;
    Key key;
  } cases[] = {
      {"Home", KEY_HOME},
      {"End", KEY_END},
      {"IC", KEY_INSERT},
      {"DC", KEY_DELETE},
      {"PPage", KEY_PAGE_UP},
      {"NPage", KEY_PAGE_DOWN},
      {"Up", KEY_UP},
      {"Down", KEY_DOWN},
      {"Left", KEY_LEFT},
      {"Right", KEY_RIGHT},
      {"C-Left", KEY_CTRL_LEFT},
      {"C-Right", KEY_CTRL_RIGHT},
      {"C-Home", KEY_CTRL_HOME},
      {"C-End", KEY_CTRL_END},
      {"C-PPage", KEY_CTRL_PAGE_UP},
      {"C-NPage", KEY_CTRL_PAGE_DOWN},
      {"F1", Key::function(1)},
      {"F4", Key::function(4)},
      {"F5", Key::function(5)},
      {"F12", Key::function(12)},
      {"S-F1", Key::function(1, SHIFT)},
      {"C-F2", Key::function(2, CTRL)},
      {"M-F3", Key::function(3, ALT)},
      {"BTab", KEY_SHIFT_TAB},
      {"M-a", Key::character('A', ALT)},
      {"M-1", Key::character('1', ALT)},
      {"BSpace", chr(0x08)},
      {"Enter", chr(0x0D)},
      {"Escape", chr(0x1B)},
      {"C-Space", KEY_CTRL_2},
      {"C-c", chr(0x03)},
      {"Tab", chr(0x09)},
  };
  testkit::TempDir dir;
  const std::string capture = dir.file("keys");
  const std::string ready = dir.file("ready");
  const testkit::TmuxPane pane("keys");
  // The shell sets the line raw before it says ready, so every key typed afterwards comes
  // to cat as it was sent.
  pane.run("stty raw -echo; : >" + ready + "; exec cat >" + capture);
  ASSERT_TRUE(pane.waitFor([&] { return testkit::fileExists(ready); })) << pane.shown();
  for (const auto& c : cases) {
    pane.key(c.name);
    pane.typeLiteral("|");
  }
  pane.typeLiteral("#");
  std::string bytes;
  pane.waitFor([&] {
    bytes = testkit::readFile(capture);
    return bytes.find('#') != std::string::npos;
  });
  ASSERT_NE(bytes.find('#'), std::string::npos) << visible(bytes);

  // Each key reached the pane on its own; decoded as the console decodes one key after the
  // input has gone quiet.
  std::vector<Key> got;
  std::size_t start = 0;
  for (std::size_t bar; (bar = bytes.find('|', start)) != std::string::npos; start = bar + 1) {
    const auto keys = decodeAll(std::string_view(bytes).substr(start, bar - start));
    got.push_back(keys.size() == 1 ? keys[0] : Key::named(NamedKey::Unknown, CTRL | ALT | SHIFT));
  }
  std::vector<Key> want;
  for (const auto& c : cases)
    want.push_back(c.key);
  EXPECT_EQ(got, want) << visible(bytes);
}

}  // namespace
}  // namespace booklist
