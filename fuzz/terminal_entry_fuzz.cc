// Fuzzes the terminfo entry reader: any bytes give no entry or one whose strings are within
// their bounds, and the keys made of them decode without reading past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "keys/terminfo_entry.h"

namespace {

constexpr std::size_t MAX_STRING = 32;  // the reader's bound on every string it keeps

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const auto description = booklist::parseTerminalDescription(entry);
  if (!description) return 0;
  require(description->keypadOn.size() <= MAX_STRING);
  require(description->keypadOff.size() <= MAX_STRING);
  require(description->cursorShapeReset.size() <= MAX_STRING);
  require(description->keypadOff.empty() == description->keypadOn.empty());
  for (const booklist::KeyString& key : description->keys)
    require(!key.bytes.empty() && key.bytes.size() <= MAX_STRING);
  const std::vector<booklist::KeySequence> own = booklist::keySequences(description->keys);
  for (const booklist::KeySequence& key : own) {
    for (const bool idle : {false, true}) {
      const auto decoded = booklist::decodeKey(key.bytes, idle, own);
      require(!decoded || (decoded->length >= 1 && decoded->length <= key.bytes.size()));
    }
  }
  return 0;
}
