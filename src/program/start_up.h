// The program from its start: the checks of start-up, the one object of each kind for the
// run, wired together, and the run carried out to its end.
#pragma once

#include "program/exit_status.h"

namespace booklist {

// Start-up on the real host, the run and its end.
ExitStatus runProgram();

}  // namespace booklist
