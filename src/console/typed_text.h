// The typed answer: the one text taken from a typed line. Its numeric value is
// numericValue (numbers/numeric_value.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace booklist {

// The one text of a typed line; nullopt when the line is refused (a comma that starts a
// second item, or anything but blanks after a closing double quote). The caller answers
// a refusal with "Redo from start".
std::optional<std::string> takeTextItem(std::string_view line);

}  // namespace booklist
