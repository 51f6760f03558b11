// A terminal for unit tests: it records what is written, hands out scripted key bursts and
// standard input, and can replay the screen bytes on a small model of a VT100 screen.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "host/terminal/terminal.h"

namespace booklist::testkit {

// A key burst that stands for SIGINT arriving at that point.
inline const std::string INTERRUPT_BURST = "<SIGINT>";
// A key burst that stands for SIGWINCH: the size becomes the next of `resizes`.
inline const std::string RESIZE_BURST = "<SIGWINCH>";

class FakeTerminal final : public Terminal {
 public:
  bool inputConsole = true;
  bool outputConsole = true;
  bool screen = true;
  ScreenSize size{80, 25};
  std::string screenBytes;
  std::string outputBytes;
  // Bytes typed together: a key is waiting while its burst has bytes left.
  std::deque<std::string> keyBursts;
  std::string input;  // redirected standard input; its end is the end of the stream
  bool interrupt = false;
  std::deque<ScreenSize> resizes;
  int discards = 0;
  int restores = 0;
  bool shapeAllowed = true;  // canShapeCursor()
  int shapings = 0;          // calls of cursorShaped()

  bool canShapeCursor() const override { return shapeAllowed; }
  void cursorShaped() override { ++shapings; }
  bool inputIsConsole() const override { return inputConsole; }
  bool outputIsConsole() const override { return outputConsole; }
  bool hasScreen() const override { return screen; }
  ScreenSize screenSize() const override { return size; }
  std::vector<std::string> screenWrites;  // the screen's bytes, one write request each
  void writeScreen(std::string_view bytes) override {
    if (!screen) return;
    screenBytes += bytes;
    screenWrites.emplace_back(bytes);
  }
  void writeOutput(std::string_view bytes) override { outputBytes += bytes; }

  InputRead readKeyByte(int timeoutMs) override {
    using Kind = InputRead::Kind;
    if (timeoutMs == WAIT_FOREVER) {
      while (!keyBursts.empty() && keyBursts.front().empty())
        keyBursts.pop_front();
      if (!keyBursts.empty() && keyBursts.front() == INTERRUPT_BURST) {
        keyBursts.pop_front();
        interrupt = true;
        return {Kind::Interrupted};
      }
      if (!keyBursts.empty() && keyBursts.front() == RESIZE_BURST && !resizes.empty()) {
        keyBursts.pop_front();
        size = resizes.front();
        resizes.pop_front();
        screenChange = true;
        return {Kind::ScreenChanged};
      }
    }
    if (keyBursts.empty() || keyBursts.front().empty() || keyBursts.front() == INTERRUPT_BURST ||
        keyBursts.front() == RESIZE_BURST)
      return {timeoutMs == WAIT_FOREVER ? Kind::End : Kind::Timeout};
    const auto byte = static_cast<unsigned char>(keyBursts.front()[0]);
    keyBursts.front().erase(0, 1);
    return {Kind::Byte, byte};
  }
  bool keyWaiting() override {
    return !keyBursts.empty() && !keyBursts.front().empty() &&
           keyBursts.front() != INTERRUPT_BURST && keyBursts.front() != RESIZE_BURST;
  }
  void discardTypeAhead() override {
    ++discards;
    interrupt = false;
    if (!keyBursts.empty()) keyBursts.front().clear();
  }
  InputRead readInputByte() override {
    if (input.empty()) return {InputRead::Kind::End};
    const auto byte = static_cast<unsigned char>(input[0]);
    input.erase(0, 1);
    return {InputRead::Kind::Byte, byte};
  }
  bool takeInterrupt() override { return std::exchange(interrupt, false); }
  bool screenChange = false;
  bool takeScreenChange() override { return std::exchange(screenChange, false); }
  void restore() override { ++restores; }
  std::vector<KeyString> ownKeys;  // the key strings of the terminal's description
  std::vector<KeyString> describedKeys() const override { return ownKeys; }
  std::vector<TerminalAnswer> answers;  // every answer the console handed back
  void takeAnswer(const TerminalAnswer& answer) override { answers.push_back(answer); }
};

// The visible result of screen bytes: rows of UTF-8 text, the cursor, whether it shows.
// Knows what the screen code sends: CR, LF, CUP, ED 2, EL 2, DECSTBM, DECSC / DECRC,
// DECTCEM, DECSCUSR and SGR (ignored).
struct ScreenModel {
  int width;
  int height;
  std::vector<std::vector<std::string>> cells;
  int row = 0;
  int column = 0;
  bool pendingWrap = false;
  int top = 0;
  int bottom;
  bool cursorShown = true;
  int cursorShape = 0;
  int savedRow = 0;
  int savedColumn = 0;

  ScreenModel(int w, int h)
      : width(w), height(h), cells(h, std::vector<std::string>(w, " ")), bottom(h - 1) {}

  std::string line(int r) const {
    std::string text;
    for (const auto& c : cells[r])
      text += c;
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  }

  void lineFeed() {
    if (row == bottom) {
      cells.erase(cells.begin() + top);
      cells.insert(cells.begin() + bottom, std::vector<std::string>(width, " "));
    } else if (row < height - 1) {
      ++row;
    }
  }

  void put(const std::string& glyph) {
    if (pendingWrap) {
      column = 0;
      lineFeed();
      pendingWrap = false;
    }
    cells[row][column] = glyph;
    if (column == width - 1) {
      pendingWrap = true;
    } else {
      ++column;
    }
  }

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == '\r') {
        column = 0;
        pendingWrap = false;
        ++i;
      } else if (c == '\n') {
        pendingWrap = false;
        lineFeed();
        ++i;
      } else if (c == 0x1b) {
        i = escape(bytes, i);
      } else {
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        put(std::string(bytes.substr(i, n)));
        i += n;
      }
    }
  }

 private:
  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (bytes[i + 1] == '7') {
      savedRow = row;
      savedColumn = column;
      return i + 2;
    }
    if (bytes[i + 1] == '8') {
      row = savedRow;
      column = savedColumn;
      pendingWrap = false;
      return i + 2;
    }
    std::size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e))
      params += bytes[j++];
    const char final = bytes[j];
    std::vector<int> numbers;
    std::string digits;
    for (char p : params + ";") {
      if (p >= '0' && p <= '9') {
        digits += p;
      } else if (p == ';') {
        numbers.push_back(digits.empty() ? 0 : std::stoi(digits));
        digits.clear();
      }
    }
    auto arg = [&](std::size_t k, int fallback) {
      return k < numbers.size() && numbers[k] != 0 ? numbers[k] : fallback;
    };
    pendingWrap = false;
    if (final == 'H') {
      row = arg(0, 1) - 1;
      column = arg(1, 1) - 1;
    } else if (final == 'J') {
      for (auto& r : cells)
        std::fill(r.begin(), r.end(), " ");
    } else if (final == 'K') {
      std::fill(cells[row].begin(), cells[row].end(), " ");
    } else if (final == 'r') {
      top = arg(0, 1) - 1;
      bottom = arg(1, height) - 1;
      row = 0;
      column = 0;
    } else if (final == 'h' && params == "?25") {
      cursorShown = true;
    } else if (final == 'l' && params == "?25") {
      cursorShown = false;
    } else if (final == 'q') {
      cursorShape = arg(0, 0);
    }
    return j + 1;
  }
};

}  // namespace booklist::testkit
