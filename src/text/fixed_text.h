// Text built in place, without the heap: the texts of number items and the lines of a
// listing page.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace booklist {

// Callers stay within CAPACITY.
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

}  // namespace booklist
