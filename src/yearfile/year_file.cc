// Opening with the access fallback and the one creation, and reading records by number.
#include "yearfile/year_file.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "errors/run_error.h"
#include "yearfile/name_checks.h"

namespace booklist {

YearFile::YearFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

void YearFile::open(std::string_view fileName) {
  close();  // at most one year file is open
  const DriveFacts drives{fileSystem_.currentDrive(),
                          [this](char drive) { return fileSystem_.currentDirectory(drive); }};
  ResolvedName resolved = resolveYearFileName(fileName, drives);
  // A device opens as a sequential channel, touching nothing; the record fields cannot be
  // mapped onto it.
  if (resolved.kind == ResolvedName::Kind::DEVICE) raiseRunError(BAD_FILE_MODE);
  path_ = std::move(resolved.path);
  record_ = CheckRecord{};

  FileAccess access = FileAccess::READ_WRITE;
  bool created = false;
  FileHandle file;
  for (;;) {
    const OpenAnswer answer = fileSystem_.open(path_, access, file);
    if (answer == OpenAnswer::OPENED) break;
    if (answer == OpenAnswer::FILE_MISSING) {
      if (created) raiseRunError(FILE_NOT_FOUND);
      fileSystem_.create(path_);
      created = true;
    } else if (access == FileAccess::READ_WRITE) {
      access = FileAccess::WRITE_ONLY;
    } else if (access == FileAccess::WRITE_ONLY) {
      access = FileAccess::READ_ONLY;
    } else {
      raiseRunError(PATH_FILE_ACCESS_ERROR);  // this host has no sharing modes or locks
    }
  }
  file_ = file;
}

FileHandle YearFile::openFile() const {
  if (!file_) raiseRunError(PATH_FILE_ACCESS_ERROR);
  return *file_;
}

FileIdentity YearFile::identity() {
  return fileSystem_.identity(openFile());
}

std::int32_t YearFile::lengthInBytes() {
  const std::int64_t length = fileSystem_.length(openFile());
  constexpr std::int64_t LARGEST = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(length > LARGEST ? LARGEST : length);
}

const CheckRecord& YearFile::readRecord(std::int32_t n) {
  const FileHandle file = openFile();
  if (n < 1 || n - 1 > std::numeric_limits<std::int32_t>::max() / RECORD_LENGTH) {
    raiseRunError(BAD_RECORD_NUMBER);
  }
  const std::int32_t offset = (n - 1) * RECORD_LENGTH;
  const std::size_t got = fileSystem_.readAt(file, offset, record_.bytes);
  std::fill(
      record_.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(got, record_.bytes.size())),
      record_.bytes.end(), '\0');
  return record_;
}

void YearFile::close() {
  if (!file_) return;
  const FileHandle file = *file_;
  file_.reset();
  path_.clear();
  fileSystem_.close(file);
}

}  // namespace booklist
