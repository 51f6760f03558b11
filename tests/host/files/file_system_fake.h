// A file system for unit tests: one drive A whose opens answer from a script, a file of a
// given length whose reads can fail from an offset on, and a record of every request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "host/files/file_system.h"

namespace booklist::testkit {

class FakeFileSystem final : public FileSystem {
 public:
  // The answers of the opens, in turn; once it is empty every open succeeds.
  std::deque<OpenAnswer> answers;
  std::int64_t lengthInBytes = 0;
  // Reads at or after this offset raise DEVICE_IO_ERROR.
  std::optional<std::int64_t> failReadsFrom;
  std::vector<std::string> requests;  // "directory A", "open rw A:\X", "create ...", "close 7"

  char currentDrive() override { return 'A'; }
  std::optional<std::string> currentDirectory(char drive) override {
    requests.push_back(std::string("directory ") + drive);
    return drive == 'A' ? std::optional<std::string>("") : std::nullopt;
  }
  OpenAnswer open(std::string_view path, FileAccess access, FileHandle& file) override {
    static const char* const NAMES[] = {"rw", "w", "r"};
    requests.push_back(std::string("open ") + NAMES[static_cast<int>(access)] + " " +
                       std::string(path));
    OpenAnswer answer = OpenAnswer::OPENED;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (answer == OpenAnswer::OPENED) file.id = 7;
    return answer;
  }
  void create(std::string_view path) override { requests.push_back("create " + std::string(path)); }
  std::int64_t length(FileHandle) override { return lengthInBytes; }
  FileIdentity identity(FileHandle) override { return {}; }
  // Zero bytes up to the length.
  std::size_t readAt(FileHandle, std::int64_t offset, std::span<char> buffer) override {
    if (failReadsFrom && offset >= *failReadsFrom) raiseRunError(DEVICE_IO_ERROR);
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(
        lengthInBytes - offset, 0, static_cast<std::int64_t>(buffer.size())));
    std::fill_n(buffer.begin(), count, '\0');
    return count;
  }
  void close(FileHandle file) override { requests.push_back("close " + std::to_string(file.id)); }
};

}  // namespace booklist::testkit
