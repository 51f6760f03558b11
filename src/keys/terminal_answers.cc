// Recognising the answers to the start's requests: pure byte rules, no terminal.
#include "keys/terminal_answers.h"

#include <algorithm>

#include "text/digits.h"

namespace booklist {

namespace {

// The answers' introducers in their 7-bit forms (ESC and a byte) and their 8-bit C1 forms
// (one byte), which a terminal set to send 8-bit controls uses.
constexpr std::string_view STRING_START = "\x1bP";           // DCS
constexpr std::string_view STRING_START_8BIT = "\x90";       // DCS
constexpr std::string_view STRING_END = "\x1b\\";            // ST
constexpr char STRING_END_8BIT = '\x9c';                     // ST
constexpr std::string_view ATTRIBUTES_START = "\x1b[?";      // CSI ?
constexpr std::string_view ATTRIBUTES_START_8BIT = "\x9b?";  // CSI ?

// Whether `bytes` is `prefix` cut short, or starts with it whole (`whole`).
bool startsLike(std::string_view bytes, std::string_view prefix, bool& whole) {
  const std::size_t n = std::min(bytes.size(), prefix.size());
  whole = bytes.size() >= prefix.size();
  return bytes.substr(0, n) == prefix.substr(0, n);
}

AnswerScan dropped(std::size_t length, AnswerEnd rest, TerminalAnswer& answer) {
  answer = TerminalAnswer{AnswerKind::Dropped, {}, length, rest};
  return AnswerScan::Whole;
}

// Where the first string terminator in `bytes` at or after `from` starts, and how long it
// is; npos when there is none.
std::size_t findStringEnd(std::string_view bytes, std::size_t from, std::size_t& length) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == STRING_END_8BIT) {
      length = 1;
      return i;
    }
    if (bytes.substr(i, STRING_END.size()) == STRING_END) {
      length = STRING_END.size();
      return i;
    }
  }
  return std::string_view::npos;
}

// DCS 1 $ r Ps SP q ST, the style set (older xterm sends 0 in place of the 1); DCS 0 $ r ST
// where the request was not understood. Any other string of the form DCS 0|1 $ r ... ST is
// an answer that says nothing. `start` is the introducer's length.
AnswerScan scanCursorStyle(std::string_view bytes, std::size_t start, TerminalAnswer& answer) {
  const std::size_t body = start + 3;  // after "1$r"
  for (std::size_t i = start; i < body; ++i) {
    if (i == bytes.size()) return AnswerScan::Partial;
    const char c = bytes[i];
    if (!(i == start ? (c == '0' || c == '1') : c == "$r"[i - start - 1]))
      return AnswerScan::NoAnswer;
  }
  std::size_t endLength = 0;
  const std::size_t end = findStringEnd(bytes, body, endLength);
  if (end == std::string_view::npos || end + endLength > MAX_ANSWER_LENGTH) {
    if (bytes.size() < MAX_ANSWER_LENGTH) return AnswerScan::Partial;
    const bool escLast = bytes[MAX_ANSWER_LENGTH - 1] == '\x1b';
    return dropped(MAX_ANSWER_LENGTH - (escLast ? 1 : 0), AnswerEnd::StringTerminator, answer);
  }
  answer = TerminalAnswer{AnswerKind::CursorStyle, {}, end + endLength, AnswerEnd::None};
  const std::string_view text = bytes.substr(body, end - body);
  constexpr std::string_view STYLE_END = " q";
  if (text.size() > STYLE_END.size() && text.size() <= 2 + STYLE_END.size() &&
      text.substr(text.size() - STYLE_END.size()) == STYLE_END) {
    const std::string_view style = text.substr(0, text.size() - STYLE_END.size());
    if (isDigit(style[0]) && (style.size() == 1 || isDigit(style[1]))) answer.cursorStyle = style;
  }
  return AnswerScan::Whole;
}

// CSI ? Ps ; ... c. Any other byte after the parameters makes it no answer (a sequence the
// key decoder takes as an unknown key). `start` is the introducer's length.
AnswerScan scanDeviceAttributes(std::string_view bytes, std::size_t start, TerminalAnswer& answer) {
  for (std::size_t i = start; i < bytes.size(); ++i) {
    if (i >= MAX_ANSWER_LENGTH) return dropped(i, AnswerEnd::FinalByte, answer);
    const char c = bytes[i];
    if (c == 'c') {
      answer = TerminalAnswer{AnswerKind::DeviceAttributes, {}, i + 1, AnswerEnd::None};
      return AnswerScan::Whole;
    }
    if (!isDigit(c) && c != ';') return AnswerScan::NoAnswer;
  }
  return AnswerScan::Partial;
}

}  // namespace

AnswerScan scanTerminalAnswer(std::string_view bytes, TerminalAnswer& answer) {
  if (bytes.empty()) return AnswerScan::NoAnswer;
  if (bytes == "\x1b") return AnswerScan::NoAnswer;  // a lone ESC is the Esc key's start
  bool whole = false;
  for (const std::string_view start : {STRING_START, STRING_START_8BIT}) {
    if (startsLike(bytes, start, whole))
      return whole ? scanCursorStyle(bytes, start.size(), answer) : AnswerScan::Partial;
  }
  for (const std::string_view start : {ATTRIBUTES_START, ATTRIBUTES_START_8BIT}) {
    if (startsLike(bytes, start, whole))
      return whole ? scanDeviceAttributes(bytes, start.size(), answer) : AnswerScan::Partial;
  }
  return AnswerScan::NoAnswer;
}

bool answerStartSeen(std::string_view bytes) {
  if (bytes.empty()) return false;
  // The introducer and the first byte no key sends after it; the 8-bit DCS alone.
  const std::size_t seen = bytes[0] == '\x1b' ? 3 : bytes[0] == STRING_START_8BIT[0] ? 1 : 2;
  if (bytes.size() < seen) return false;
  TerminalAnswer answer;
  return scanTerminalAnswer(bytes, answer) == AnswerScan::Partial;
}

std::size_t droppedAnswerRest(std::string_view bytes, AnswerEnd end, bool& ended) {
  ended = true;
  if (end == AnswerEnd::FinalByte) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x40 && b <= 0x7E) return i + 1;
    }
  } else if (end == AnswerEnd::StringTerminator) {
    std::size_t length = 0;
    const std::size_t at = findStringEnd(bytes, 0, length);
    if (at != std::string_view::npos) return at + length;
    if (!bytes.empty() && bytes.back() == '\x1b') {  // perhaps the terminator's first byte
      ended = false;
      return bytes.size() - 1;
    }
  } else {
    return 0;
  }
  ended = false;
  return bytes.size();
}

}  // namespace booklist
