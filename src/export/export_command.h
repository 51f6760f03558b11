// The booklist-export command: its options, the year files it reads, and its exit status.
#pragma once

#include <span>
#include <string_view>

#include "host/files/export_host.h"

namespace booklist {

// Exit statuses of booklist-export.
inline constexpr int EXPORT_OK = 0;
// The export is not whole: a record with a NaN or infinite amount was left out, or a read
// or a write failed on the way.
inline constexpr int EXPORT_INCOMPLETE = 1;
// A bad option, or a file that cannot be exported: nothing was written.
inline constexpr int EXPORT_FAILED = 2;

// Runs the command on its arguments (without the program name), reading the year files
// through `host` and writing the export to its standard output and every complaint, one
// line each, to its standard error.
int runExport(std::span<const std::string_view> arguments, ExportHost& host);

}  // namespace booklist
