// The program from its start: the command line answered, then the one object of each kind
// for the run, wired onto the system's pieces, and the run carried out to its end.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "program/exit_status.h"

namespace booklist {

class FileSystem;
class PrinterPort;
class ProcessHost;
class Terminal;

// What the run takes from the system, each made once by the program's entry.
struct SystemParts {
  ProcessHost& process;  // the environment, the standard streams outside the console, pauses
  Terminal& terminal;
  FileSystem& files;  // the drives
  PrinterPort& printer;
};

// The answer to the command line (`arguments`, without the program's name), written to
// the streams it belongs to; nothing when there are no arguments and the run goes ahead.
std::optional<ExitStatus> answerArguments(std::span<const std::string_view> arguments,
                                          ProcessHost& process);

// The run on `system`, carried out to its end.
ExitStatus runProgram(SystemParts system);

// The end of a start that found no memory for the run's pieces.
ExitStatus refuseStartWithoutMemory(ProcessHost& process);

}  // namespace booklist
