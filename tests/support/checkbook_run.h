// Test support for runs of the whole program: a drive A folder with a year file, the
// printer as a file beside it, and the texts the redirected dialogue shows.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/process.h"

namespace booklist::testkit {

inline constexpr char OPENING[] =
    "THIS PROGRAM WILL MAKE A HARDCOPY OF YOUR MONEYLOG CHECKBOOK\r\n"
    "\r\n"
    "FOR THE YEAR SELECTED. (FROM 19??CKBK.DAT)\r\n"
    "\r\n"
    "IF YOU WANT TO ABORT, PRESS RETURN\r\n"
    "\r\n";
inline constexpr char YEAR_QUESTION[] = "WHAT YEAR PLEASE ? ";
inline constexpr char DRIVE_QUESTION[] = "WHAT DRIVE ARE 198?*.DAT FILES ON (NO COLON PLEASE) ? ";

// The dialogue of a run that goes on to the listing, as redirected output shows it.
inline std::string dialogue(const std::string& year, const std::string& drive) {
  return std::string(OPENING) + YEAR_QUESTION + year + "\r\n\r\n" + DRIVE_QUESTION + drive +
         "\r\n\r\n" + drive + ":" + year + "CKBK.DAT\r\n\r\n";
}

// The error report of the step numbered `step` (four hexadecimal digits).
inline std::string report(const std::string& text, const std::string& step) {
  return "\r\n" + text + " in module BOOKLIST at address 0000:" + step + "\r\n";
}

// A year file's bytes and modification time, to show that a run changed neither.
struct FileStamp {
  std::string bytes;
  timespec modified{};

  static FileStamp of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {readFile(path), st.st_mtim};
  }
  bool operator==(const FileStamp& other) const {
    return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// A drive A folder with an optional year file, and the printer as a file beside it.
struct Checkbook {
  TempDir drive;
  TempDir spool;
  std::string yearFile = drive.file("1987CKBK.DAT");
  std::string printer = spool.file("printer.prn");

  explicit Checkbook(const std::string* bytes) {
    if (bytes != nullptr) writeFile(yearFile, *bytes);
  }

  // The options of a run with these answers; BOOKLIST_DRIVE_A and BOOKLIST_LPT1 are set
  // unless `env` sets them.
  RunOptions options(const std::string& input, std::map<std::string, std::string> env = {}) {
    env.emplace("BOOKLIST_DRIVE_A", drive.path());
    env.emplace("BOOKLIST_LPT1", printer);
    RunOptions o;
    o.input = input;
    o.env = std::move(env);
    o.workDir = spool.path();
    return o;
  }

  RunResult run(const std::string& input, std::map<std::string, std::string> env = {},
                long fileSizeLimit = -1) {
    RunOptions o = options(input, std::move(env));
    o.fileSizeLimit = fileSizeLimit;
    return runProcess(o);
  }
};

}  // namespace booklist::testkit
