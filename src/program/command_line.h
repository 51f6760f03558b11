// The command line: --help and --version, and a refusal of anything else, all before the
// program touches the terminal or a file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "program/exit_status.h"

namespace booklist {

// What the command line asks for, and the text it shows.
struct CommandLineAnswer {
  ExitStatus status;
  std::string output;  // for standard output
  std::string errors;  // for standard error
};

// The answer to `arguments` (the command line without the program's name); nothing when
// there are none and the run goes ahead.
std::optional<CommandLineAnswer> answerCommandLine(std::span<const std::string_view> arguments);

// The program's version, as the build was told it.
std::string_view programVersion();

}  // namespace booklist
