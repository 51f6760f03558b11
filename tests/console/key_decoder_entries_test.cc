// The key decoder over every compiled terminfo entry on this machine: each of the common
// keys an entry names decodes, with the entry's own strings, to that key, but where the
// console's rule leaves a string out on purpose. Those are, with ncurses-term 6.4:
// - a string that begins with a character a key types (qnx*, ibmpc, hmod1, hz1500, p8gl):
//   taking it would take that character from the keyboard;
// - Esc, Tab or Enter alone as another key (Right as Tab on cdc721, coco3, cyb83, vc303,
//   wy370-tek): those keys keep their meaning;
// - Left or Delete sending the entry's Backspace byte (^H or DEL; adm3a and 185 more):
//   the byte is Backspace, the key the user presses for it more often;
// - one string given to two keys of the entry (ctrm, tek4105a, wy75*, visa50, xtermc and a
//   few more): the first of Up, Down, Left, Right, Home, End, Ins, Del, F1 to F12 wins.
// The entries left out, by why, are printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "host/terminal/terminal_description.h"
#include "support/process.h"

namespace booklist {
namespace {

// The common keys: arrows, Home, End, Ins, Del, Backspace, F1 to F12, keypad Enter.
bool isCommon(Key key) {
  return key != KEY_PAGE_UP && key != KEY_PAGE_DOWN && key != KEY_SHIFT_TAB;
}

std::vector<std::filesystem::path> compiledEntries() {
  std::vector<std::filesystem::path> entries;
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file() && !it->is_symlink()) entries.push_back(it->path());
    }
  }
  return entries;
}

// Why the rule leaves a key string out; empty when it does not.
std::string leftOut(const KeyString& string, const std::vector<KeyString>& all) {
  const auto first = static_cast<unsigned char>(string.bytes[0]);
  if ((first >= 0x20 && first < 0x7F) || first >= 0xA0)
    return "begins with a character a key types";
  if (string.bytes.size() == 1 && (first == 0x1B || first == 0x09 || first == 0x0D))
    return "Esc, Tab or Enter alone";
  for (const KeyString& other : all) {
    if (other.key != string.key && other.bytes == string.bytes) {
      if (other.key == KEY_BACKSPACE) return "the Backspace byte";
      return "one string for two keys";
    }
  }
  return {};
}

TEST(KeyDecoderEntries, EveryCommonKeyOfEveryEntryDecodesToItself) {
  const std::vector<std::filesystem::path> entries = compiledEntries();
  if (entries.size() < 100)
    GTEST_SKIP() << "few terminfo entries (scripts/setup installs ncurses-term)";
  std::map<std::string, std::set<std::string>> leftOutEntries;  // why -> entries
  std::size_t keysChecked = 0;
  for (const std::filesystem::path& path : entries) {
    const auto description = parseTerminalDescription(testkit::readFile(path.string()));
    if (!description) continue;
    const std::vector<KeySequence> own = keySequences(description->keys);
    for (const KeyString& string : description->keys) {
      if (!isCommon(string.key)) continue;
      const Key key = string.key;
      const std::optional<DecodedKey> decoded = decodeKey(string.bytes, true, own);
      const bool wanted = decoded && decoded->key == key && decoded->length == string.bytes.size();
      ++keysChecked;
      if (wanted) continue;
      const std::string why = leftOut(string, description->keys);
      EXPECT_FALSE(why.empty()) << path.filename().string() << ": key " << string.key.text()
                                << " decodes to " << (decoded ? decoded->key.text() : "nothing");
      if (!why.empty())
        leftOutEntries[why + " (" + string.key.text() + ")"].insert(path.filename().string());
    }
  }
  EXPECT_GT(keysChecked, 10000u);
  for (const auto& [why, names] : leftOutEntries) {
    std::string list;
    for (const std::string& name : names)
      list += (list.empty() ? "" : " ") + name;
    std::cout << names.size() << " entries: " << why << ": " << list.substr(0, 300) << "\n";
  }
}

}  // namespace
}  // namespace booklist
