// The console dialogue: the prompted question and the typed line, drawn on the screen (or
// written to standard output when it is redirected) from the keys the Keyboard reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "host/terminal/terminal.h"
#include "printout/print_channel.h"

namespace booklist {

// Standard output as a channel device, when it is not the console: line ends are CR LF,
// and the column follows the screen's width as if the line wrapped there. Bytes are
// gathered until flush(), so that the text up to a question goes out in one write request.
class RedirectedOutput final : public ChannelDevice {
 public:
  RedirectedOutput(Terminal& terminal, int width) : terminal_(terminal), width_(width) {}
  int width() const override { return width_; }
  int column() const override { return column_; }
  void sendBytes(std::string_view bytes) override;
  void endLine() override;
  // A typed line the terminal echoed itself, its line end included: the next line end is
  // already on the output.
  void takeEchoedLine();
  void flush();

 private:
  Terminal& terminal_;
  int width_;
  int column_ = 0;
  std::string pending_;
  bool echoedLineEnd_ = false;
};

class Console {
 public:
  explicit Console(Terminal& terminal);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clearScreen();
  // What was written reaches the screen now (it does by itself whenever the console waits
  // for a key and at every end): for the time the program is busy elsewhere.
  void flush();
  // The text laid out on the screen channel by the fit rule, then a line end.
  void writeLine(std::string_view text);
  // The prompt and "? ", a typed line, a line end; the one text of the line. A refused
  // line is answered with "Redo from start" and the question again.
  std::string askText(std::string_view prompt);
  // One line as typed and edited, 0 to MAX_LINE_LENGTH characters. Ctrl+C, Ctrl+Break
  // (SIGINT) end the run by breakRun(); the end of redirected input by error 62.
  std::string readTypedLine();

  // Bytes for standard output; on the console they are shown at the cursor, CR and LF
  // acting as line ends.
  void writeOutput(std::string_view bytes);
  void discardTypeAhead();
  // Any one key, not shown. SIGINT does not end the wait.
  void waitForKey();
  bool inputIsConsole() const { return terminal_.inputIsConsole(); }
  bool outputIsConsole() const { return terminal_.outputIsConsole(); }
  // The terminal as it was found. Idempotent; the destructor does it too.
  void giveBack();

 private:
  std::optional<Key> nextKey(bool fromKeyboard, bool interruptible);
  void showEdit(const TypedLine& line, const EditEffect& effect);
  void moveToIndex(std::size_t index);
  void followScreenChange();
  // What is gathered for the screen and for standard output goes out.
  void flushAll();
  void beep(int count);
  ChannelDevice& dialogueDevice();

  Terminal& terminal_;
  Screen screen_;
  RedirectedOutput output_;
  PrintChannel channel_;
  Keyboard keyboard_;  // the keys; the console draws
  bool echo_;          // the typed line is shown on the screen
  // Where the line being read starts: its row as it was before any later scrolling.
  int lineRow_ = 0;
  int lineColumn_ = 0;
  long lineScrolled_ = 0;
  const TypedLine* reading_ = nullptr;  // the line being read, while a question reads it
};

}  // namespace booklist
