// Print channels: the rules by which text items, integers and amounts are laid out on a
// line. The printer and the screen are both channels, each over a device of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "numbers/amount_text.h"

namespace booklist {

inline constexpr int ZONE_WIDTH = 14;
inline constexpr int PRINTER_WIDTH = 80;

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

}  // namespace booklist
