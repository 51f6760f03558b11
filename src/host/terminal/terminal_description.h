// Where a terminal's terminfo entry is found, read as the terminfo library finds it.
#pragma once

#include <optional>

#include "keys/terminfo_entry.h"

namespace booklist {

// The entry of terminal `term`, looked for where the system's terminfo library looks:
// $TERMINFO, ~/.terminfo, the folders of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. Empty when there is none, and for a name that could leave those
// folders (a slash, a leading dot). Only a regular file counts: a FIFO, a device, a
// folder or a link to one is passed by as if absent, opened without blocking.
std::optional<TerminalDescription> readTerminalDescription(const char* term);

}  // namespace booklist
