// A short dialogue on the real terminal, for the pseudo-terminal tests of the console: two
// questions, then what was taken; a break or an error is said so on a line of its own.
#include <string>

#include "console/console.h"
#include "errors/run_error.h"
#include "host/process/process_host.h"
#include "host/terminal/terminal.h"

int main() {
  using namespace booklist;
  const std::unique_ptr<Terminal> terminal = openTerminal(terminalSettings(*makeProcessHost()));
  Console console(*terminal);
  try {
    console.clearScreen();
    console.writeLine("CONSOLE PROBE");
    console.writeLine("");
    const std::string first = console.askText("FIRST ");
    const std::string second = console.askText("SECOND ");
    console.writeLine("TAKEN [" + first + "] [" + second + "]");
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::BREAK) {
      console.discardTypeAhead();
      console.writeOutput("*Break*\r\n");
    } else {
      console.writeOutput("\r\nERROR " + std::to_string(numberValue(end.number)) + " " +
                          std::string(messageText(end.number)) + "\r\n");
    }
  }
  console.giveBack();
  return 0;
}
