// The reader of one year file: opened by name (created empty when absent), sized, read by
// record number, closed. It never writes a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/file_system.h"
#include "yearfile/check_record.h"

namespace booklist {

class YearFile {
 public:
  explicit YearFile(FileSystem& fileSystem);

  // Resolves the name (raising 54, 64, 68 before anything is opened), opens it read-write,
  // else write-only, else read-only, creating it first when it does not exist.
  void open(std::string_view fileName);
  // The file's length; moves nothing. A length beyond 32 bits reads as INT32_MAX.
  std::int32_t lengthInBytes();
  // Record n, counted from 1; past the end of the file its missing bytes are zero.
  const CheckRecord& readRecord(std::int32_t n);
  // Which host file is open: the printer must never be this file.
  FileIdentity identity();
  // Does nothing when not open.
  void close();
  bool isOpen() const { return file_.has_value(); }

 private:
  FileHandle openFile() const;

  FileSystem& fileSystem_;
  std::optional<FileHandle> file_;
  std::string path_;
  CheckRecord record_;
};

}  // namespace booklist
