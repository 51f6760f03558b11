// The program from its start: the checks of start-up, the one object of each kind for the
// run, wired together, and the run carried out to its end.
#pragma once

#include <span>
#include <string_view>

#include "program/exit_status.h"

namespace booklist {

class ProcessHost;

// The command line answered, or start-up on the real host, the run and its end.
// `arguments` is the command line without the program's name; `process` gives the
// environment, the standard streams outside the console and the pauses.
ExitStatus runProgram(std::span<const std::string_view> arguments, ProcessHost& process);

}  // namespace booklist
