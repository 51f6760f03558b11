// Fuzzes the key decoder and the line editor together: any byte stream from a terminal,
// or any stream of key codes, keeps the typed line within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/line_editor.h"

namespace {

using booklist::EditEffect;
using booklist::EditOutcome;
using booklist::TypedLine;

void require(bool condition) {
  if (!condition) std::abort();
}

void check(const TypedLine& line, const EditEffect& effect) {
  require(line.text.size() <= booklist::MAX_LINE_LENGTH);
  require(line.cursor <= line.text.size());
  require(line.pending.size() <= booklist::BATCH_LENGTH);
  require(line.text.find('\0') == std::string::npos);
  require(!effect.redrawFrom || *effect.redrawFrom <= line.text.size());
  require(effect.beeps >= 0 && effect.beeps <= 2);
}

void apply(TypedLine& line, booklist::Key key) {
  const EditEffect effect = booklist::applyKey(line, key);
  check(line, effect);
  if (effect.outcome != EditOutcome::Continue) line = TypedLine{};
}

void putBatch(TypedLine& line) {
  const EditEffect effect = booklist::putPending(line);
  check(line, effect);
}

// Keys straight from the data, two bytes each: the first says named or character and the
// modifiers, the second the code or name; the batch is put now and then.
void feedKeyCodes(std::string_view data) {
  using booklist::Key;
  using booklist::NamedKey;
  TypedLine line;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto kind = static_cast<unsigned char>(data[i]);
    const auto code = static_cast<unsigned char>(data[i + 1]);
    const auto modifiers = static_cast<std::uint8_t>(kind >> 1 & 7);
    constexpr int NAMES = static_cast<int>(NamedKey::Unknown);
    const Key key = (kind & 1) != 0 ? Key::named(static_cast<NamedKey>(1 + code % NAMES), modifiers)
                                    : Key::character(code, modifiers);
    apply(line, key);
    if (data[i] & 0x80) putBatch(line);
  }
  putBatch(line);
}

// Terminal bytes arriving in reads of `chunk` bytes, decoded as the console does.
void feedTerminalBytes(std::string_view data, std::size_t chunk) {
  TypedLine line;
  std::string buffer;
  std::size_t next = 0;
  while (true) {
    const bool idle = next >= data.size();
    const auto key = booklist::decodeKey(buffer, idle);
    if (!key) {
      if (idle) break;
      buffer.append(data.substr(next, chunk));
      next += chunk;
      continue;
    }
    require(key->length >= 1 && key->length <= buffer.size());
    buffer.erase(0, key->length);
    apply(line, key->key);
    if (buffer.empty()) putBatch(line);
  }
  putBatch(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned mode = data[0];
  if (mode & 1) {
    feedKeyCodes(bytes);
  } else {
    feedTerminalBytes(bytes, 1 + (mode >> 1) % 32);
  }
  return 0;
}
