// Fuzzes the answer scanner together with the key decoder, as the keyboard drives them:
// keys and the terminal's answers interleaved, the bytes arriving split at every byte. How
// the bytes are split never changes the keys while no pause falls between them, and an
// answer is taken out whole, the keys around it unchanged, however its parts are paused
// once its start has been seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "keys/terminal_answers.h"

namespace {

using booklist::AnswerEnd;
using booklist::decodeKey;
using booklist::Key;
using booklist::KeySequence;

void require(bool condition) {
  if (!condition) std::abort();
}

// Key strings of the kinds entries have: an 8-bit CSI key, a control byte and more, a
// single control byte, a VT52 F1 that is also a bare DCS.
const std::vector<KeySequence> OWN_KEYS = {
    {"\x9b"
     "A",
     booklist::KEY_UP},
    {"\x1eq", Key::function(1)},
    {"\x0b", booklist::KEY_UP},
    {"\x1bP", Key::function(2)},
};

// Answers whole, with how many of their first bytes come together (their start).
const struct {
  std::string_view bytes;
  std::size_t start;
} ANSWERS[] = {
    {"\x1bP1$r2 q\x1b\\", 3},
    {"\x90"
     "1$r4 q\x9c",
     1},
    {"\x90"
     "0$r\x1b\\",
     1},
    {"\x1b[?64;1;2;6;9;15;18;21;22c", 3},
    {"\x9b?62;c", 2},
};

struct Token {
  Key key;
  int answer;  // -1 for a key, else the answer's kind
  bool operator==(const Token&) const = default;
};

// The keyboard's loop over `bytes`, the input going idle after each byte where `idleAfter`
// says so, and at the end.
template <typename IdleAfter>
std::vector<Token> decodeStream(std::string_view bytes, IdleAfter idleAfter,
                                const std::vector<KeySequence>& own, std::string* left = nullptr) {
  std::vector<Token> tokens;
  std::string pending;
  AnswerEnd dropping = AnswerEnd::None;
  const auto drain = [&](bool idle) {
    for (;;) {
      if (dropping != AnswerEnd::None) {
        bool ended = false;
        const std::size_t n = booklist::droppedAnswerRest(pending, dropping, ended);
        require(n <= pending.size());
        pending.erase(0, n);
        if (!ended && !idle) return;
        dropping = AnswerEnd::None;
      }
      const auto decoded = decodeKey(pending, idle, own);
      if (!decoded) return;
      require(decoded->length >= 1 && decoded->length <= pending.size());
      pending.erase(0, decoded->length);
      if (decoded->answer) {
        tokens.push_back({booklist::KEY_IGNORED, static_cast<int>(decoded->answer->kind)});
        dropping = decoded->answer->restEnd;
      } else {
        tokens.push_back({decoded->key, -1});
      }
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    pending += bytes[i];
    drain(false);
    if (idleAfter(i)) drain(true);
  }
  if (left != nullptr) {
    *left = pending;
    if (dropping != AnswerEnd::None) *left += '\0';  // not at a boundary either
    return tokens;
  }
  drain(true);
  require(pending.empty() || booklist::answerStartSeen(pending));
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 130) return 0;  // every split of every input: kept short
  const std::vector<KeySequence> none;
  const std::vector<KeySequence>& own = (data[0] & 1) != 0 ? OWN_KEYS : none;
  const auto& answer = ANSWERS[(data[0] >> 1) % std::size(ANSWERS)];
  const std::string_view keys(reinterpret_cast<const char*>(data) + 2, size - 2);

  // Bytes split anywhere, no pause between them: the same keys as all at once.
  const auto never = [](std::size_t) { return false; };
  const std::vector<Token> whole = decodeStream(keys, never, own);
  for (std::size_t split = 1; split < keys.size(); ++split) {
    std::string left;
    const std::vector<Token> first = decodeStream(keys.substr(0, split), never, own, &left);
    std::vector<Token> all = first;
    const std::vector<Token> rest =
        decodeStream(left + std::string(keys.substr(split)), never, own);
    if (left.find('\0') != std::string::npos) continue;  // an overlong answer's rest
    all.insert(all.end(), rest.begin(), rest.end());
    require(all == whole);
  }

  // An answer put between keys, every byte followed by a pause but its start's: taken out
  // whole, the keys before and after it as they are on their own.
  const auto always = [](std::size_t) { return true; };
  const std::size_t at = keys.empty() ? 0 : data[1] % (keys.size() + 1);
  std::string left;
  const std::vector<Token> before = decodeStream(keys.substr(0, at), always, own, &left);
  if (!left.empty()) return 0;  // not at a key boundary
  std::vector<Token> want = before;
  want.push_back({booklist::KEY_IGNORED, -2});  // stands for the answer
  const std::vector<Token> after = decodeStream(keys.substr(at), always, own);
  want.insert(want.end(), after.begin(), after.end());
  const std::string stream =
      std::string(keys.substr(0, at)) + std::string(answer.bytes) + std::string(keys.substr(at));
  std::vector<Token> got = decodeStream(
      stream, [&](std::size_t i) { return i < at || i >= at + answer.start - 1; }, own);
  // The answer's own token, whatever its kind, stands for it.
  if (before.size() < got.size() && got[before.size()].answer >= 0) got[before.size()].answer = -2;
  require(got == want);
  return 0;
}
