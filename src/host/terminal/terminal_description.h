// Where a terminal's terminfo entry is found, read as the terminfo library finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process/process_host.h"

#include "keys/terminfo_entry.h"

namespace booklist {

// The folders a terminal's entry is looked for in, in the terminfo library's order: $TERMINFO,
// ~/.terminfo, the folders of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo (each variable given when it is set and not empty).
std::vector<std::string> terminfoFolders(const std::optional<std::string>& terminfo,
                                         const std::optional<std::string>& home,
                                         const std::optional<std::string>& terminfoDirs);
// The same, from the process's environment.
std::vector<std::string> terminfoFolders(const ProcessHost& process);

// The entry of terminal `term`, looked for in `folders` (terminfoFolders). Empty when there
// is none, and for a name that could leave those folders (a slash, a leading dot). Only a
// regular file counts: a FIFO, a device, a folder or a link to one is passed by as if
// absent, opened without blocking.
std::optional<TerminalDescription> readTerminalDescription(std::string_view term,
                                                           const std::vector<std::string>& folders);

}  // namespace booklist
