// Terminfo entries as the system holds them: the keys and keypad strings read from the
// compiled files agree with what tput prints for the same capability, for terminals of
// every kind the program meets; broken entries and unsafe names give nothing.
#include "host/terminal/terminal_description.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/process/process_fake.h"
#include "support/process.h"

namespace booklist {
namespace {

// The entry of `term`, looked for where this process's environment says.
std::optional<TerminalDescription> describe(std::string_view term) {
  return readTerminalDescription(term, terminfoFolders(*makeProcessHost()));
}

using testkit::commandOutput;

// The bytes of st's compiled entry, from the first terminfo folder that holds it; empty when
// none does.
std::string stEntryBytes() {
  const std::string found = commandOutput(
      "infocmp -D 2>/dev/null | while read d; do "
      "[ -f \"$d/s/st-256color\" ] && echo \"$d/s/st-256color\" "
      "&& break; done");
  return found.empty() ? "" : testkit::readFile(found.substr(0, found.size() - 1));
}

constexpr struct {
  const char* capability;
  Key key;
} CAPABILITIES[] = {
    {"kcuu1", KEY_UP},           {"kcud1", KEY_DOWN},         {"kcub1", KEY_LEFT},
    {"kcuf1", KEY_RIGHT},        {"khome", KEY_HOME},         {"kend", KEY_END},
    {"kich1", KEY_INSERT},       {"kdch1", KEY_DELETE},       {"kpp", KEY_PAGE_UP},
    {"knp", KEY_PAGE_DOWN},      {"kcbt", KEY_SHIFT_TAB},     {"kbs", KEY_BACKSPACE},
    {"kent", KEY_ENTER},         {"kf1", Key::function(1)},   {"kf2", Key::function(2)},
    {"kf9", Key::function(9)},   {"kf10", Key::function(10)}, {"kf11", Key::function(11)},
    {"kf12", Key::function(12)},
};

bool haveTput() {
  return std::system("command -v tput >/dev/null 2>&1") == 0;
}

// `bytes` without each `mode` in it.
std::string without(std::string bytes, const std::string& mode) {
  for (std::size_t at = bytes.find(mode); at != std::string::npos; at = bytes.find(mode, at))
    bytes.erase(at, mode.size());
  return bytes;
}

// What tput prints for the capability: the string itself, empty when the entry lacks it.
std::string tput(const std::string& term, const std::string& capability) {
  return commandOutput("tput -T '" + term + "' " + capability + " 2>/dev/null");
}

TEST(TerminalDescription, AgreesWithTheSystemsTerminfo) {
  if (!haveTput()) GTEST_SKIP() << "tput is not installed";
  for (const char* term : {"xterm", "xterm-256color", "st-256color", "rxvt", "rxvt-unicode",
                           "screen", "tmux-256color", "linux", "vt220", "alacritty"}) {
    if (tput(term, "longname").empty()) {
      ADD_FAILURE() << term << ": no terminfo entry (scripts/setup installs ncurses-term)";
      continue;
    }
    const auto description = describe(term);
    ASSERT_TRUE(description) << term;
    std::map<std::uint16_t, std::string> keys;  // by Key::value()
    for (const KeyString& key : description->keys)
      keys[key.key.value()] = key.bytes;
    for (const auto& [capability, key] : CAPABILITIES) {
      EXPECT_EQ(keys.contains(key.value()) ? keys[key.value()] : "", tput(term, capability))
          << term << " " << capability;
    }
    // The keypad strings without the numeric keypad's application mode.
    const std::string off = without(tput(term, "rmkx"), "\x1b>");
    const std::string on = without(tput(term, "smkx"), "\x1b=");
    EXPECT_EQ(description->keypadOff, on.empty() ? "" : off) << term;
    EXPECT_EQ(description->keypadOn, off.empty() ? "" : on) << term;
    EXPECT_EQ(description->cursorShapeReset, tput(term, "Se")) << term;
  }
}

// The folders, in the terminfo library's order: $TERMINFO, ~/.terminfo, each folder of
// $TERMINFO_DIRS (empty ones left out), then the system's.
TEST(TerminalDescription, FoldersInTheLibrarysOrder) {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  EXPECT_EQ(terminfoFolders(std::nullopt, std::nullopt, std::nullopt), system);
  std::vector<std::string> all = {"/own", "/home/u/.terminfo", "/a", "/b"};
  all.insert(all.end(), system.begin(), system.end());
  EXPECT_EQ(terminfoFolders("/own", "/home/u", ":/a::/b:"), all);
  testkit::FakeProcess process;
  process.variables = {{"TERMINFO", "/own"}, {"HOME", "/home/u"}, {"TERMINFO_DIRS", "/a:/b"}};
  EXPECT_EQ(terminfoFolders(process), all);
}

// Only the cursor keys' application mode is taken from st's smkx: its keypad stays numeric.
TEST(TerminalDescription, StEntryHasTheApplicationCursorKeys) {
  const auto description = describe("st-256color");
  ASSERT_TRUE(description) << "no st-256color entry (scripts/setup installs ncurses-term)";
  EXPECT_EQ(description->keypadOn, "\x1b[?1h");
  EXPECT_EQ(description->keypadOff, "\x1b[?1l");
  EXPECT_EQ(description->cursorShapeReset, "\x1b[2 q");
}

TEST(TerminalDescription, NamesThatLeaveTheFoldersAndMissingEntriesGiveNothing) {
  for (const char* term : {"", ".", "../x/xterm", "x/../../x/xterm", "no-such-terminal-here"})
    EXPECT_FALSE(describe(term)) << term;
}

// The entry found through $TERMINFO first: a copy of st's entry under another name.
TEST(TerminalDescription, TerminfoFolderComesFirst) {
  testkit::TempDir dir;
  const std::string entry = stEntryBytes();
  if (entry.empty()) GTEST_SKIP() << "no st-256color entry";
  std::filesystem::create_directory(dir.file("q"));
  testkit::writeFile(dir.file("q/q-own"), entry);
  const auto description =
      readTerminalDescription("q-own", terminfoFolders(dir.path(), std::nullopt, std::nullopt));
  ASSERT_TRUE(description);
  EXPECT_EQ(description->keypadOn, "\x1b[?1h");

  // Every cut of the entry short of its string table is refused, never read past its end.
  for (const std::size_t size : {0ul, 1ul, 11ul, 12ul, 40ul})
    EXPECT_FALSE(parseTerminalDescription(entry.substr(0, size))) << size;
  std::string broken = entry;
  broken[0] = 'x';  // no terminfo magic number
  EXPECT_FALSE(parseTerminalDescription(broken));
  broken = entry;
  broken[10] = '\xff';  // a string table larger than the file
  broken[11] = '\x7f';
  EXPECT_FALSE(parseTerminalDescription(broken));
  broken = entry;
  broken[9] = '\xff';  // a negative count
  EXPECT_FALSE(parseTerminalDescription(broken));
}

// An entry that is no regular file is passed by as if absent, without blocking on it: the
// entry of the next folder is found, or none.
TEST(TerminalDescription, OnlyRegularFilesAreEntries) {
  const std::string entry = stEntryBytes();
  if (entry.empty()) GTEST_SKIP() << "no st-256color entry";
  const struct {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/tty",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/tty", path); }},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const auto& c : cases) {
    testkit::TempDir first;
    testkit::TempDir second;
    std::filesystem::create_directory(first.file("q"));
    std::filesystem::create_directory(second.file("q"));
    c.make(first.file("q/q-odd"));
    EXPECT_FALSE(
        readTerminalDescription("q-odd", terminfoFolders(first.path(), std::nullopt, std::nullopt)))
        << c.name;
    testkit::writeFile(second.file("q/q-odd"), entry);
    const auto description = readTerminalDescription(
        "q-odd", terminfoFolders(first.path(), std::nullopt, second.path()));
    ASSERT_TRUE(description) << c.name;
    EXPECT_EQ(description->keypadOn, "\x1b[?1h") << c.name;
  }
}

}  // namespace
}  // namespace booklist
