// The console's keys: the keyboard's bytes decoded into keys (the terminal's answers taken
// out and handed back to it), or the bytes of redirected standard input, one key each.
// Reading only: the screen is the console's.
#pragma once

#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "host/terminal/terminal.h"
#include "keys/key.h"

namespace booklist {

struct KeyEvent {
  enum class Kind {
    Key,            // `key` was pressed
    Quiet,          // only the terminal's answers came, and no key waits after them
    ScreenChanged,  // the screen must be drawn again; the key being read comes later
    End,            // the input has ended: no key will come
  };
  Kind kind;
  Key key = KEY_IGNORED;
};

class Keyboard {
 public:
  explicit Keyboard(Terminal& terminal);

  // The keyboard's next key; SIGINT gives Ctrl+Break when `interruptible`, and is left
  // alone otherwise (the wait goes on).
  KeyEvent nextKey(bool interruptible);
  // The next key of redirected standard input: a byte each; CR, LF and CR LF are Enter.
  KeyEvent nextInputKey();
  bool keyWaiting();
  // Drops keyboard type-ahead, a pending Ctrl+Break included.
  void discardTypeAhead();

 private:
  std::optional<KeyEvent> dropAnswerRest();

  Terminal& terminal_;
  std::vector<KeySequence> ownKeys_;  // the key strings of the terminal's own description
  std::string keyBytes_;              // keyboard bytes read but not yet decoded
  // The rest of an answer that went on too long is still to be dropped.
  AnswerEnd droppingAnswer_ = AnswerEnd::None;
  bool inputAfterCr_ = false;  // the last byte of redirected input was a CR
};

}  // namespace booklist
