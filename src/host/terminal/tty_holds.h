// Which part of the program gives a terminal its modes back. The screen and a printer on a
// terminal line may be one terminal (BOOKLIST_LPT1=/dev/tty, or the terminal's own name):
// then the modes to give back are the ones found before either changed them, so the part
// that took the terminal first gives them back and the other leaves the modes alone.
#pragma once

namespace booklist {

// True when no other part of the program holds the terminal of `fd`: the caller holds it
// now, and gives back the modes it found. False when another part holds it already, or
// `fd` is no terminal.
bool holdTty(int fd);

// The holder of `fd`'s terminal has given its modes back.
void releaseTty(int fd);

}  // namespace booklist
