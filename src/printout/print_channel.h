// Print channels: the rules by which text items, integers and amounts are laid out on a
// line. The printer and the screen are both channels, each over a device of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace booklist {

inline constexpr int ZONE_WIDTH = 14;
inline constexpr int PRINTER_WIDTH = 80;
inline constexpr std::string_view AMOUNT_TEMPLATE = "$$#####.##";

// What follows an item on the line.
enum class ItemEnd { Join, NextZone, EndLine };

// The device under a channel: it knows its width and column and takes bytes.
class ChannelDevice {
 public:
  virtual ~ChannelDevice() = default;
  virtual int width() const = 0;   // positions per line
  virtual int column() const = 0;  // positions already used on the current line
  // Item bytes, counted and wrapped by the device's own rules.
  virtual void sendBytes(std::string_view bytes) = 0;
  virtual void endLine() = 0;  // the line end (CR LF on the printer)
  // The bytes of a line and its line end, when every byte only moves the column and the
  // line starts at the first column and stays short of the last: such a line the device
  // may take in one step. Returns false, having taken nothing, when it does not.
  virtual bool sendPlainLine(std::string_view line) {
    (void)line;
    return false;
  }
  // A layout operation (a heading, a record line) ends here: a device that hands its
  // bytes on in batches may hand this operation's bytes on now.
  virtual void endOperation() {}
};

class PrintChannel {
 public:
  explicit PrintChannel(ChannelDevice& device) : device_(device) {}

  int width() const { return device_.width(); }
  int column() const { return device_.column(); }

  void printText(std::string_view text, ItemEnd end);
  void printInteger(std::int16_t value, ItemEnd end);
  void printAmount(float value, ItemEnd end);
  // The text of joined items and the line end in one step, when no item rule can act
  // between them: the line starts at the first column and stays short of the last.
  // Returns false, having printed nothing, when the items must go one by one.
  bool printPlainLine(std::string_view line);
  void endOperation() { device_.endOperation(); }

 private:
  void applyItemEnd(ItemEnd end);
  ChannelDevice& device_;
};

// Text built in place, without the heap; callers stay within CAPACITY.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t CAPACITY = N;

  FixedText() = default;
  explicit FixedText(std::string_view text) { append(text); }

  void append(std::string_view text) {
    std::memcpy(chars_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void append(char c) { chars_[size_++] = c; }
  void appendRepeated(std::size_t count, char c) {
    std::memset(chars_.data() + size_, c, count);
    size_ += count;
  }
  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  std::array<char, N> chars_{};
  std::size_t size_ = 0;
};

// The text of a number item. The longest, an amount's, has 15 characters.
using ItemText = FixedText<16>;

// The free-format text of an integer: " 42 ", "-7 ".
ItemText integerItemText(std::int16_t value);
// The text of an amount under AMOUNT_TEMPLATE: "   $123.45", "%$1000000.00", ...
ItemText amountItemText(float value);

// The same texts as strings.
std::string integerText(std::int16_t value);
std::string amountText(float value);

}  // namespace booklist
