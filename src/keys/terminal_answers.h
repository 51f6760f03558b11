// The terminal's answers to the requests sent at the start (the cursor style, the primary
// device attributes), told apart from keys in the bytes read from the keyboard.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace booklist {

// The cursor-style request (DECRQSS for DECSCUSR), fenced by the primary device attributes
// request that every terminal of the VT100 kind answers: once that answer is in, the
// cursor style's answer has come, or none will.
inline constexpr std::string_view TERMINAL_REQUESTS =
    "\x1bP$q q\x1b\\"
    "\x1b[c";

// An answer longer than this is no answer to those requests: it is dropped.
inline constexpr std::size_t MAX_ANSWER_LENGTH = 64;

enum class AnswerKind {
  CursorStyle,       // DCS 1 $ r Ps SP q ST; DCS 0 $ r ST: no style to report
  DeviceAttributes,  // CSI ? Ps ; ... c
  Dropped,           // the start of an answer that went on too long
};

// How the rest of an answer that was cut ends, so that the rest is dropped too.
enum class AnswerEnd { None, StringTerminator, FinalByte };

struct TerminalAnswer {
  AnswerKind kind = AnswerKind::Dropped;
  std::string cursorStyle;              // the DECSCUSR number, for a cursor style that was reported
  std::size_t length = 0;               // how many bytes it takes
  AnswerEnd restEnd = AnswerEnd::None;  // Dropped: the answer's rest has still to come
};

enum class AnswerScan {
  NoAnswer,  // the bytes start with no answer
  Partial,   // they are the start of an answer, which may go on
  Whole,     // an answer, in `answer`
};

// Looks for an answer at the start of `bytes`, its introducers and terminator in their
// 7-bit (ESC P, ESC [, ESC \) or 8-bit (0x90, 0x9B, 0x9C) forms.
AnswerScan scanTerminalAnswer(std::string_view bytes, TerminalAnswer& answer);

// Whether `bytes` is an answer's start that no key sends (ESC P 1, ESC [ ?, their 8-bit
// forms), not yet whole: the rest is waited for however slowly it comes.
bool answerStartSeen(std::string_view bytes);

// How many bytes of `bytes` belong to the rest of a dropped answer; `ended` tells whether
// its end was among them.
std::size_t droppedAnswerRest(std::string_view bytes, AnswerEnd end, bool& ended);

}  // namespace booklist
