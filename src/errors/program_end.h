// Start-up, the listing run, and the three ends of a run, from main's point of view.
#pragma once

namespace booklist {

// Runs the whole program on the real host and returns its exit status.
int runProgram();

}  // namespace booklist
