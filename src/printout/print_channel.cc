// The item rules of a print channel: the fit rule, the zone rule and the line end.
#include "printout/print_channel.h"

#include <cstddef>
#include <cstdint>

namespace booklist {

void PrintChannel::printText(std::string_view text, ItemEnd end) {
  const int k = column();
  // Fit rule: a text longer than the rest of the line moves whole to the next one. At column 0 it
  // stays, as a new line would give it no more room, and the device wraps it.
  if (k != 0 && static_cast<long>(text.size()) > width() - k) device_.endLine();
  device_.sendBytes(text);
  if (end != ItemEnd::Join) applyItemEnd(end);
}

void PrintChannel::printInteger(std::int16_t value, ItemEnd end) {
  printText(integerItemText(value).view(), end);
}

void PrintChannel::printAmount(float value, ItemEnd end) {
  device_.sendBytes(amountItemText(value).view());  // no fit rule for the amount
  if (end != ItemEnd::Join) applyItemEnd(end);
}

bool PrintChannel::printPlainLine(std::string_view line) {
  // The device comes last because it takes the line when it accepts. A line of exactly the full
  // width is refused, since the printer breaks by itself after position 80.
  return column() == 0 && line.size() < static_cast<std::size_t>(width()) &&
         device_.sendPlainLine(line);
}

void PrintChannel::applyItemEnd(ItemEnd end) {
  switch (end) {
    case ItemEnd::Join:
      break;
    case ItemEnd::EndLine:
      device_.endLine();
      break;
    case ItemEnd::NextZone: {
      const int k = column();
      const int n = ZONE_WIDTH - k % ZONE_WIDTH;
      // The step needs a full zone beyond it: from column 32, 10 blanks lead to 42, but from 56
      // only 24 positions remain of the 28 needed, so the line ends.
      if (width() - k >= n + ZONE_WIDTH) {
        constexpr std::string_view ZONE_BLANKS = "              ";
        static_assert(ZONE_BLANKS.size() == ZONE_WIDTH);
        device_.sendBytes(ZONE_BLANKS.substr(0, static_cast<std::size_t>(n)));
      } else if (k != 0) {
        device_.endLine();
      }
      break;
    }
  }
}

}  // namespace booklist
