// Recognising the answers to the start's requests: pure byte rules, no terminal.
#include "host/terminal_answers.h"

#include <algorithm>

#include "text/digits.h"

namespace booklist {

namespace {

constexpr std::string_view STRING_START = "\x1bP";
constexpr std::string_view STRING_END = "\x1b\\";
constexpr std::string_view ATTRIBUTES_START = "\x1b[?";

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

// DCS 1 $ r Ps SP q ST, the style set (older xterm sends 0 in place of the 1); DCS 0 $ r ST
// where the request was not understood. Any other string of the form DCS 0|1 $ r ... ST is
// an answer that says nothing.
AnswerScan scanCursorStyle(std::string_view bytes, TerminalAnswer& answer) {
  for (std::size_t i = STRING_START.size(); i < 5; ++i) {
    if (i == bytes.size()) return AnswerScan::Partial;
    const char c = bytes[i];
    if (!(i == 2 ? (c == '0' || c == '1') : c == "$r"[i - 3])) return AnswerScan::NoAnswer;
  }
  const std::size_t end = bytes.find(STRING_END, 5);
  if (end == std::string_view::npos || end + STRING_END.size() > MAX_ANSWER_LENGTH) {
    if (bytes.size() < MAX_ANSWER_LENGTH) return AnswerScan::Partial;
    const bool escLast = bytes[MAX_ANSWER_LENGTH - 1] == '\x1b';
    return dropped(MAX_ANSWER_LENGTH - (escLast ? 1 : 0), AnswerEnd::StringTerminator, answer);
  }
  answer = TerminalAnswer{AnswerKind::CursorStyle, {}, end + STRING_END.size(), AnswerEnd::None};
  const std::string_view body = bytes.substr(5, end - 5);
  constexpr std::string_view STYLE_END = " q";
  if (body.size() > STYLE_END.size() && body.size() <= 2 + STYLE_END.size() &&
      body.substr(body.size() - STYLE_END.size()) == STYLE_END) {
    const std::string_view style = body.substr(0, body.size() - STYLE_END.size());
    if (isDigit(style[0]) && (style.size() == 1 || isDigit(style[1]))) answer.cursorStyle = style;
  }
  return AnswerScan::Whole;
}

// CSI ? Ps ; ... c. Any other byte after the parameters makes it no answer (a sequence the
// key decoder takes as an unknown key).
AnswerScan scanDeviceAttributes(std::string_view bytes, TerminalAnswer& answer) {
  for (std::size_t i = ATTRIBUTES_START.size(); i < bytes.size(); ++i) {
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
  if (bytes.size() < 2) return AnswerScan::NoAnswer;  // a lone ESC is the Esc key's start
  bool whole = false;
  if (startsLike(bytes, STRING_START, whole)) {
    return whole ? scanCursorStyle(bytes, answer) : AnswerScan::Partial;
  }
  if (startsLike(bytes, ATTRIBUTES_START, whole)) {
    return whole ? scanDeviceAttributes(bytes, answer) : AnswerScan::Partial;
  }
  return AnswerScan::NoAnswer;
}

std::size_t droppedAnswerRest(std::string_view bytes, AnswerEnd end, bool& ended) {
  ended = true;
  if (end == AnswerEnd::FinalByte) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x40 && b <= 0x7E) return i + 1;
    }
  } else if (end == AnswerEnd::StringTerminator) {
    const std::size_t at = bytes.find(STRING_END);
    if (at != std::string_view::npos) return at + STRING_END.size();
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
