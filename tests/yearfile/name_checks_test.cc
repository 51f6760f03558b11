// Year-file names and what they resolve to: full paths, device outcomes and refusals.
#include "yearfile/name_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "errors/run_error.h"
#include "support/raised_error.h"

namespace booklist {
namespace {

// Drive A on its root, B in DATA\CHECKS, C in DATA; no other drive exists.
DriveFacts testDrives() {
  return {'A', [](char drive) -> std::optional<std::string> {
            if (drive == 'A') return "";
            if (drive == 'B') return "DATA\\CHECKS";
            if (drive == 'C') return "DATA";
            return std::nullopt;
          }};
}

// "A:\" followed by directories and 1987CKBK.DAT, `length` characters in all.
std::string pathOfLength(std::size_t length) {
  std::string path = "A:\\";
  const std::string file = "1987CKBK.DAT";
  while (length - path.size() - file.size() > 9)
    path += "ABCDEFGH\\";
  path += std::string(length - path.size() - file.size() - 1, 'X') + "\\";
  return path + file;
}

struct Outcome {
  std::optional<ErrorNumber> error;  // nothing: resolved
  ResolvedName::Kind kind = ResolvedName::Kind::DISK_FILE;
  std::string path;
};

Outcome resolve(const std::string& name) {
  try {
    const ResolvedName r = resolveYearFileName(name, testDrives());
    return {std::nullopt, r.kind, r.path};
  } catch (const RunEnd& e) {
    return {e.number, ResolvedName::Kind::DISK_FILE, ""};
  }
}

Outcome refused(ErrorNumber error) {
  return {error, ResolvedName::Kind::DISK_FILE, ""};
}
Outcome disk(std::string path) {
  return {std::nullopt, ResolvedName::Kind::DISK_FILE, std::move(path)};
}
Outcome device(std::string word) {
  return {std::nullopt, ResolvedName::Kind::DEVICE, std::move(word)};
}

TEST(ResolveYearFileName, NamesAndOutcomes) {
  const std::string long129 = pathOfLength(129);
  const std::string long130 = pathOfLength(130);
  // The ninth character of the last name part is the 129th of the path: its "." would be
  // the 130th.
  const std::string dotPast129 = pathOfLength(129).substr(0, 120) + "ABCDEFGHI";
  const struct {
    std::string name;
    Outcome expected;
  } cases[] = {
      // Drive text, ":", year text, "CKBK.DAT" as the listing run builds them.
      {"a:1987CKBK.DAT", disk("A:\\1987CKBK.DAT")},
      {"A:\\1987CKBK.DAT", disk("A:\\1987CKBK.DAT")},
      {"b:1987CKBK.DAT", disk("B:\\DATA\\CHECKS\\1987CKBK.DAT")},
      {"1987CKBK.DAT", disk("A:\\1987CKBK.DAT")},   // no drive: the current one
      {":1987CKBK.DAT", refused(BAD_FILE_NAME)},    // empty drive text
      {"A::1987CKBK.DAT", refused(BAD_FILE_NAME)},  // drive text A:
      {"AB:1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"Q:1987CKBK.DAT", refused(DEVICE_UNAVAILABLE)},  // no drive Q to take a directory from
      {"Q:\\1987CKBK.DAT", disk("Q:\\1987CKBK.DAT")},   // left to the file system
      // Device words: four letters in any case and ":" as fifth character.
      {"lpt1:1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"LPT2:", device("LPT2")},
      {"lpt3: bin ", device("LPT3")},
      {"LPT1:BINX", refused(BAD_FILE_NAME)},
      {"LPT1X:1987CKBK.DAT", refused(BAD_FILE_NAME)},  // not a device word: ":" in the rest
      {"scrn:1987CKBK.DAT", device("SCRN")},
      {"kybd:1987CKBK.DAT", refused(BAD_FILE_MODE)},
      {"cons:1987CKBK.DAT", refused(BAD_FILE_MODE)},
      {"pipe:1987CKBK.DAT", refused(DEVICE_UNAVAILABLE)},
      {"com2:1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"COM1:1200,N,8,1", device("COM1")},
      {"com1:9600,e,7,1.5,cs,ds500,asc", device("COM1")},
      {"COM1:,N,8,1", refused(BAD_FILE_NAME)},  // no speed
      {"COM1:1200,X", refused(BAD_FILE_NAME)},
      {"SCRNCKBK.DAT", disk("A:\\SCRNCKBK.DAT")},
      // Year texts.
      {"A:19870CKBK.DAT", refused(BAD_FILE_NAME)},  // the ninth character's "." then a second dot
      {"A:1987;CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:1987.5CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19 7CKBK.DAT", disk("A:\\19 7CKBK.DAT")},  // the blank is allowed
      {"a:data\\1987ckbk.dat", disk("A:\\DATA\\1987CKBK.DAT")},
      {"A:/DATA\\1987CKBK.DAT", disk("A:/DATA\\1987CKBK.DAT")},  // separators kept
      {"A:1987\\..\\CKBK.DAT", disk("A:\\CKBK.DAT")},
      {"B:1987\\..\\CKBK.DAT", disk("B:\\DATA\\CHECKS\\CKBK.DAT")},
      {"B:X\\\\..\\1987CKBK.DAT", disk("B:\\DATA\\CHECKS\\1987CKBK.DAT")},
      {"B:..\\..\\1987CKBK.DAT", disk("B:\\1987CKBK.DAT")},
      {"B:..\\..\\..\\1987CKBK.DAT", refused(BAD_FILE_NAME)},  // above the root
      {"A:..\\1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:\\\\..\\1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:.\\1987CKBK.DAT", disk("A:\\1987CKBK.DAT")},
      {"C:X\\..", disk("C:\\DATA\\")},  // a trailing ".." steps too
      {"A:.", disk("A:\\")},
      // Refused characters.
      {"A:1987\x82"
       "CKBK.DAT",
       refused(BAD_FILE_NAME)},
      {"A:1987\x7F"
       "CKBK.DAT",
       refused(BAD_FILE_NAME)},
      {"A:1987\x1F"
       "CKBK.DAT",
       refused(BAD_FILE_NAME)},
      {std::string("A:1987\0CKBK.DAT", 15), refused(BAD_FILE_NAME)},
      {"A:19\"7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19+7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19,7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19<7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19=7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19>7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19[7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19]7CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:19|7CKBK.DAT", refused(BAD_FILE_NAME)},
      // Length of the whole path.
      {long129, disk(long129)},
      {long130, refused(BAD_FILE_NAME)},
      {dotPast129, refused(BAD_FILE_NAME)},
      // Components and their dots.
      {"A:.X\\1987CKBK.DAT", disk("A:\\.X\\1987CKBK.DAT")},
      {"A:X.\\1987CKBK.DAT", disk("A:\\X.\\1987CKBK.DAT")},
      {"A:.X.Y\\1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:X.Y.Z\\1987CKBK.DAT", refused(BAD_FILE_NAME)},  // second dot
      {"A:...\\1987CKBK.DAT", refused(BAD_FILE_NAME)},    // three dots
      {"A:..X\\1987CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:ABCDEFGHIJ\\1987CKBK.DAT", disk("A:\\ABCDEFGH.IJ\\1987CKBK.DAT")},
      {"A:ABCDEFGH.IJKLMNOPQ\\1987CKBK.DAT", disk("A:\\ABCDEFGH.IJKLMNOPQ\\1987CKBK.DAT")},
      // Wildcards go into the path and refuse the name at its end.
      {"A:198?CKBK.DAT", refused(BAD_FILE_NAME)},
      {"A:*\\1987CKBK.DAT", refused(BAD_FILE_NAME)},
  };
  for (const auto& c : cases) {
    const Outcome got = resolve(c.name);
    EXPECT_EQ(got.error, c.expected.error) << "name " << c.name;
    EXPECT_EQ(got.path, c.expected.path) << "name " << c.name;
    EXPECT_EQ(got.kind, c.expected.kind) << "name " << c.name;
  }
  EXPECT_EQ(long129.size(), 129u);
  EXPECT_EQ(long130.size(), 130u);
}

TEST(ResolveYearFileName, AsksForTheCurrentDirectoryOnlyWhenNeeded) {
  int asked = 0;
  const DriveFacts drives{'A', [&](char) -> std::optional<std::string> {
                            ++asked;
                            return std::nullopt;
                          }};
  EXPECT_EQ(resolveYearFileName("A:\\1987CKBK.DAT", drives).path, "A:\\1987CKBK.DAT");
  EXPECT_EQ(resolveYearFileName("SCRN:1987CKBK.DAT", drives).kind, ResolvedName::Kind::DEVICE);
  EXPECT_EQ(asked, 0);
  EXPECT_THROW(resolveYearFileName("A:1987CKBK.DAT", drives), RunEnd);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace booklist
