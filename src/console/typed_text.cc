// Taking the one text of a typed line.
#include "console/typed_text.h"

#include "numbers/numeric_value.h"

namespace booklist {

// Skips leading blanks, then takes either a quoted text, kept exactly as typed, or an unquoted
// one, which may hold no comma and loses its trailing spaces. An empty line gives an empty text,
// not nullopt.
std::optional<std::string> takeTextItem(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && isLeadingBlank(line[pos]))
    ++pos;
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    // Without a closing quote the rest of the line is the text, commas and trailing blanks
    // included.
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    for (std::size_t i = close + 1; i < line.size(); ++i) {
      if (!isLeadingBlank(line[i])) return std::nullopt;
    }
    return std::string(line.substr(pos + 1, close - pos - 1));
  }
  const std::size_t comma = line.find(',', pos);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view item = line.substr(pos);
  while (!item.empty() && item.back() == ' ')
    item.remove_suffix(1);
  return std::string(item);
}

}  // namespace booklist
