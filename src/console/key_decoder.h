// Turns the bytes a terminal sends into the program's keys: the escape sequences of
// xterm, VT220, rxvt and the Linux console, Alt as an ESC prefix, and UTF-8 characters.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "keys/key.h"
#include "keys/terminal_answers.h"
#include "keys/terminfo_entry.h"

namespace booklist {

struct DecodedKey {
  Key key;
  std::size_t length;  // how many of the bytes it took, at least 1
  // Set when the bytes were the terminal's answer to a request: no key (key is KEY_IGNORED).
  std::optional<TerminalAnswer> answer = std::nullopt;
};

// A key string the terminal's own description names, with the key it stands for.
struct KeySequence {
  std::string bytes;
  Key key;
};
// The keys of an entry's key strings, whatever their first byte, but for those that would
// take a typed character (a printable first byte) or the Esc, Tab and Enter bytes alone.
// Where two keys share a string the entry's Backspace wins, then the first of the list.
std::vector<KeySequence> keySequences(const std::vector<KeyString>& described);

// The first key of `bytes`, the input not yet decoded. Empty when `bytes` is empty, or when
// it is an incomplete prefix of a sequence and `inputIdle` is false (more may be on its
// way). When `inputIdle` is true a lone ESC is the Esc key and any other incomplete
// sequence is taken whole as KEY_IGNORED. Unknown sequences, malformed UTF-8 and
// characters that the line cannot hold are KEY_IGNORED, so no byte of them is typed.
// The terminal's answers to the start's requests come out as answers, whenever they come;
// the rest of one whose start was seen (ESC P 1, ESC [ ?, or their 8-bit forms) is waited
// for even when the input is idle, and so, while `answersDue`, is a bare ESC P or ESC [.
// `ownKeys`, the terminal's own key strings, are known besides the usual sequences and come
// before them. LF is Enter.
std::optional<DecodedKey> decodeKey(std::string_view bytes, bool inputIdle,
                                    std::span<const KeySequence> ownKeys = {},
                                    bool answersDue = false);

}  // namespace booklist
