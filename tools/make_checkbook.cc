// make_checkbook: writes a year file made by the checkbook generator.
//   make_checkbook example PATH
//   make_checkbook large PATH BYTES
//   make_checkbook random PATH BYTES SEED
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "checkbook_generator.h"

namespace {

constexpr int USAGE_EXIT = 2;
constexpr int WRITE_FAILED_EXIT = 1;
// Checked before generating, because the whole file is built in memory first.
constexpr std::uint64_t MAX_BYTES = std::uint64_t{1} << 32;

int usage() {
  std::cerr << "usage: make_checkbook example PATH\n"
               "       make_checkbook large PATH BYTES\n"
               "       make_checkbook random PATH BYTES SEED\n";
  return USAGE_EXIT;
}

bool parseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring `end` to reach the end of the text rejects "12x"; from_chars itself reports an error
  // for empty text, a minus sign or a number too large. `value` can be set even when the result is
  // false.
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace booklist::tools;
  if (argc < 3) return usage();
  const std::string_view kind = argv[1];
  const std::string path = argv[2];
  std::uint64_t bytes = 0;
  std::uint64_t seed = 0;
  std::string contents;
  // Each branch tests argc before reading further arguments, and bad input returns before the
  // output file is opened and truncated.
  if (kind == "example" && argc == 3) {
    contents = yearFileBytes(exampleCheckbook());
  } else if (kind == "large" && argc == 4 && parseNumber(argv[3], bytes) && bytes <= MAX_BYTES) {
    contents = largeCheckbook(bytes);
  } else if (kind == "random" && argc == 5 && parseNumber(argv[3], bytes) && bytes <= MAX_BYTES &&
             parseNumber(argv[4], seed)) {
    contents = randomCheckbook(bytes, seed);
  } else {
    return usage();
  }
  // Binary mode keeps bytes equal to a newline from being translated on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes buffered data, so the test below also catches late write errors as well as a
  // failed open.
  out.close();
  if (!out) {
    std::cerr << "make_checkbook: cannot write " << path << "\n";
    return WRITE_FAILED_EXIT;
  }
  return 0;
}
