// Start-up and the ends of the run.
#include "errors/program_end.h"

#include "errors/exit_status.h"

namespace booklist {

int runProgram() { return EXIT_LISTED; }

}  // namespace booklist
