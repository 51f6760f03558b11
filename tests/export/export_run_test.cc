// The export command on a host of memory: year files given as bytes, standard output that
// can refuse a write or find its reader gone, standard error recorded. What the command
// decides is seen without a process or a file of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkbook_generator.h"
#include "export/export_command.h"
#include "host/files/export_host.h"

namespace booklist {
namespace {

class MemoryFile final : public ExportFile {
 public:
  MemoryFile(std::string bytes, FileIdentity identity)
      : bytes_(std::move(bytes)), identity_(identity) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  FileIdentity identity() const override { return identity_; }
  std::optional<std::size_t> readAt(std::int64_t offset, std::span<char> buffer,
                                    std::string&) const override {
    const auto from = std::min(static_cast<std::size_t>(offset), bytes_.size());
    const std::size_t count = std::min(buffer.size(), bytes_.size() - from);
    std::copy_n(bytes_.data() + from, count, buffer.data());
    return count;
  }

 private:
  std::string bytes_;
  FileIdentity identity_;
};

struct MemoryExportHost final : ExportHost {
  struct File {
    std::string bytes;
    FileIdentity identity;
  };
  std::map<std::string, File> files;
  std::optional<FileIdentity> outputIdentity;
  std::optional<std::size_t> outputRoom;  // bytes standard output takes before it fails
  bool readerGone = false;                // the failure is a closed pipe (EPIPE)
  std::string output;
  std::string errors;

  std::unique_ptr<ExportFile> open(const std::string& path, std::string& cause) override {
    const auto found = files.find(path);
    if (found == files.end()) {
      cause = "No such file or directory";
      return nullptr;
    }
    return std::make_unique<MemoryFile>(found->second.bytes, found->second.identity);
  }
  std::unique_ptr<ExportFile> openStandardInput(std::string& cause) override {
    return open("-", cause);
  }
  bool writeOutput(std::string_view bytes, std::string& cause) override {
    if (outputRoom && output.size() + bytes.size() > *outputRoom) {
      output.append(bytes.substr(0, *outputRoom - output.size()));
      cause = readerGone ? "Broken pipe" : "No space left on device";
      closedByReader_ = readerGone;
      return false;
    }
    output.append(bytes);
    return true;
  }
  bool outputClosedByReader() const override { return closedByReader_; }
  std::optional<FileIdentity> outputFile() const override { return outputIdentity; }
  void writeError(std::string_view bytes) override { errors.append(bytes); }

 private:
  bool closedByReader_ = false;
};

std::string yearOf(std::size_t records) {
  return tools::yearFileBytes(
      std::vector<tools::CheckEntry>(records, {1, "JAN", "PAYEE", "MEMO", 12.5f, 1, {}}));
}

int run(MemoryExportHost& host, const std::vector<std::string_view>& arguments) {
  return runExport(arguments, host);
}

TEST(ExportRun, WritesEveryRecordOfEveryFile) {
  MemoryExportHost host;
  host.files["1987CKBK.DAT"] = {yearOf(3), {1, 1}};
  host.files["1988CKBK.DAT"] = {yearOf(2), {1, 2}};
  EXPECT_EQ(run(host, {"1987CKBK.DAT", "1988CKBK.DAT"}), EXPORT_OK);
  EXPECT_EQ(host.errors, "");
  // The header line, then one line each.
  EXPECT_EQ(std::count(host.output.begin(), host.output.end(), '\n'), 6) << host.output;
}

// Refusals before the first byte: nothing is written and each file is told once.
TEST(ExportRun, FilesThatCannotBeExportedWriteNothing) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string error;
  } cases[] = {
      {{"1987CKBK.DAT", "again/1987CKBK.DAT"},
       "booklist-export: again/1987CKBK.DAT: is the same file as 1987CKBK.DAT: it would be "
       "exported twice\n"},
      {{"1988CKBK.DAT"},
       "booklist-export: 1988CKBK.DAT: is standard output: the export would write into the "
       "year file\n"},
      {{"1989CKBK.DAT"},
       "booklist-export: 1989CKBK.DAT: 100 bytes are not whole 128-byte records (the last one "
       "is short)\n"},
      {{"1990CKBK.DAT"}, "booklist-export: 1990CKBK.DAT: No such file or directory\n"},
      {{"-"},
       "booklist-export: standard input: it has no name to take the year from: give it with "
       "--year\n"},
  };
  for (const auto& c : cases) {
    MemoryExportHost host;
    host.files["1987CKBK.DAT"] = {yearOf(1), {1, 1}};
    host.files["again/1987CKBK.DAT"] = {yearOf(1), {1, 1}};
    host.files["1988CKBK.DAT"] = {yearOf(1), {1, 2}};
    host.files["1989CKBK.DAT"] = {std::string(100, ' '), {1, 3}};
    host.outputIdentity = FileIdentity{1, 2};
    EXPECT_EQ(run(host, c.arguments), EXPORT_FAILED) << c.error;
    EXPECT_EQ(host.output, "") << c.error;
    EXPECT_EQ(host.errors, c.error);
  }
}

// A write that fails ends the export as incomplete; a reader that went away is no
// complaint.
TEST(ExportRun, AFailedWriteLeavesTheExportIncomplete) {
  for (const bool readerGone : {false, true}) {
    MemoryExportHost host;
    host.files["1987CKBK.DAT"] = {yearOf(5000), {1, 1}};
    host.outputRoom = 1000;
    host.readerGone = readerGone;
    EXPECT_EQ(run(host, {"1987CKBK.DAT"}), EXPORT_INCOMPLETE);
    EXPECT_EQ(host.output.size(), 1000u);
    EXPECT_EQ(host.errors,
              readerGone ? "" : "booklist-export: standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace booklist
